#include "recording/recorder/recorder.h"

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "audio/spawn_thread.h"
#include "core/text/unicode.h"
#include "recording/encoder/file_writes.h"

namespace tolvarin::recording::recorder {
namespace {

namespace fs = std::filesystem;

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// The last named component, as Rust-like path APIs see it: trailing
// separators and "." are passed over; a path that ends in ".." or is only a
// root has none.
std::optional<std::string> folder_name(const fs::path& dir) {
    std::optional<fs::path> last;
    for (const fs::path& c : dir) {
        if (c.empty() || c == ".") continue;
        last = c;
    }
    if (!last || *last == ".." || last->has_root_directory()) return std::nullopt;
    return text::lossy_utf8(last->native());
}

}  // namespace

Recorder::~Recorder() {
    if (state_) (void)stop();
}

Result<void> Recorder::start(const fs::path& dir, std::string project, RecordingType kind,
                             audio::AudioSourcePtr source, const encoder::EncoderFactory& make_encoder,
                             OnEnd on_end) {
    if (state_) return fail(AppError(AppError::Kind::AlreadyRecording));

    const fs::path partial = dir / kPartialName;
    const std::uint32_t rate = source->format().sample_rate;
    auto encoder = make_encoder(partial, rate);
    if (!encoder) {
        remove_quietly(partial);
        return fail(std::move(encoder).error());
    }

    auto [sender, receiver] = channel::bounded<audio::Block>(kChannelCapacity);
    if (auto started = source->start(std::move(sender)); !started) {
        encoder->reset();
        remove_quietly(partial);
        return fail(std::move(started).error());
    }

    auto stop_requested = std::make_shared<std::atomic<bool>>(false);
    auto outcome = std::make_shared<std::optional<Result<void>>>();
    auto worker = audio::spawn_thread([receiver = std::move(receiver), encoder = std::move(*encoder), dir,
                                       stop_requested, outcome, on_end = std::move(on_end)]() mutable {
        try {
            Result<void> result = run_worker(std::move(receiver), std::move(encoder), dir);
            // The input ended on its own: the owner learns of it here, since
            // nobody will call stop for a while.
            if (!stop_requested->load() && on_end) on_end();
            *outcome = std::move(result);
        } catch (...) {
            // `outcome` stays empty; stop reports the failure.
        }
    });
    if (!worker) {
        // The worker's receiver is gone with it, so the source cannot block.
        source->stop();
        remove_quietly(partial);
        return fail(AppError::io(audio::kSpawnFailed));
    }

    state_.emplace(Recording{std::move(*worker), std::move(outcome), std::move(project), dir,
                             std::chrono::steady_clock::now(), std::move(source), std::move(stop_requested), kind});
    return {};
}

Result<fs::path> Recorder::stop() {
    if (!state_) return fail(AppError(AppError::Kind::NotRecording));
    Recording rec = std::move(*state_);
    state_.reset();

    rec.stop_requested->store(true);
    // Returns once the source's threads are done with the sender, which ends
    // the channel; the worker then finishes the file.
    rec.source->stop();
    rec.worker.join();

    Result<fs::path> result = rec.dir / kAudioName;
    if (!*rec.outcome) {
        result = fail(AppError(AppError::Kind::Encoder, kWorkerPanicked));
    } else if (!**rec.outcome) {
        result = fail((**rec.outcome).error());
    }
    // A failed stop keeps audio.m4a.partial: its synced fragments are what
    // recovery saves of the recording at the next start.
    rec.source.reset();
    return result;
}

RecordingStatus Recorder::status() const {
    if (!state_) return RecordingStatus{};
    return RecordingStatus{
        .recording = true,
        .project = state_->project,
        .kind = state_->kind,
        .dir = folder_name(state_->dir),
        .elapsed_ms = elapsed_ms(std::chrono::steady_clock::now() - state_->started),
        .capture = state_->source->capture(),
    };
}

std::optional<fs::path> Recorder::dir() const {
    if (!state_) return std::nullopt;
    return state_->dir;
}

Result<void> run_worker(audio::BlockReceiver receiver, encoder::M4aEncoderPtr encoder, const fs::path& dir) {
    std::optional<AppError> write_error;
    while (auto block = receiver.recv()) {
        if (auto written = encoder->write(*block); !written) {
            write_error = std::move(written).error();
            break;
        }
    }
    // Dropped before finishing, so a source still sending after a write error
    // sees the channel closed instead of waiting on a full one.
    { audio::BlockReceiver gone = std::move(receiver); }

    // From here on every failure keeps the partial file (a full disk, a
    // folder that became read-only): its synced fragments can still be
    // recovered.
    const fs::path partial = dir / kPartialName;
    if (write_error) {
        encoder.reset();
        return fail(std::move(*write_error));
    }
    auto finished = encoder->finish();
    encoder.reset();
    if (!finished) return fail(std::move(finished).error());
    if (std::rename(partial.c_str(), (dir / kAudioName).c_str()) != 0) return fail(AppError::from_errno(errno));
    // Best effort: the file is complete under its name either way, and only
    // a power cut in the next seconds could bring the old name back, which
    // recovery then handles.
    (void)encoder::sync_dir(dir);
    return {};
}

}  // namespace tolvarin::recording::recorder
