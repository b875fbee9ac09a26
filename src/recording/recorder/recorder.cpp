#include "recording/recorder/recorder.h"

#include <utility>

#include "audio/spawn_thread.h"
#include "core/files/folder_writes.h"
#include "core/sync/channel.h"
#include "core/text/unicode.h"
#include "recording/encoder/file_writes.h"

namespace tolvarin::recording::recorder {
namespace {

namespace fs = std::filesystem;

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

Result<void> Recorder::start(atomic::Folder opened, std::string project, RecordingType kind,
                             audio::AudioSourcePtr source, const encoder::EncoderFactory& make_encoder,
                             OnEnd on_end) {
    if (state_) return fail(AppError(AppError::Kind::AlreadyRecording));

    // The partial file is made, finished and renamed in this folder,
    // whatever its path leads to meanwhile.
    auto folder = std::make_shared<const atomic::Folder>(std::move(opened));
    const fs::path partial = folder->via(kPartialName);
    const std::uint32_t rate = source->format().sample_rate;

    // The encoder is set up on the worker while the source opens its
    // streams: creating the file syncs it and its folder, which takes as
    // long as a busy disk wants, and the user's first words must not wait
    // for that. The blocks captured meanwhile wait in the channel. The
    // worker starts encoding only once this start has succeeded.
    auto [sender, receiver] = channel::bounded<audio::Block>(kChannelCapacity);
    auto [made_tx, made_rx] = channel::bounded<Result<void>>(1);
    auto [go_tx, go_rx] = channel::bounded<bool>(1);
    auto stop_requested = std::make_shared<std::atomic<bool>>(false);
    auto outcome = std::make_shared<std::optional<Result<void>>>();
    auto worker = audio::spawn_thread([receiver = std::move(receiver), make_encoder, partial, rate, folder,
                                       made_tx = std::move(made_tx), go_rx = std::move(go_rx), stop_requested,
                                       outcome, on_end = std::move(on_end)]() mutable {
        try {
            auto encoder = make_encoder(partial, rate);
            if (!encoder) {
                (void)made_tx.try_send(fail(std::move(encoder).error()));
                return;
            }
            (void)made_tx.try_send(Result<void>{});
            // False, or the start gone without a word: the start failed.
            auto go = go_rx.recv();
            if (!go || !*go) return;
            Result<void> result = run_worker(std::move(receiver), std::move(*encoder), *folder);
            // The input ended on its own: the owner learns of it here, since
            // nobody will call stop for a while.
            if (!stop_requested->load() && on_end) on_end();
            *outcome = std::move(result);
        } catch (...) {
            // `outcome` stays empty; stop reports the failure.
        }
    });
    if (!worker) {
        (void)atomic::remove_at(*folder, kPartialName);
        return fail(AppError::io(audio::kSpawnFailed));
    }

    Result<void> started = source->start(std::move(sender));
    auto made = made_rx.recv();
    Result<void> encoder_ready = made ? std::move(*made) : fail(AppError(AppError::Kind::Encoder, kWorkerPanicked));
    if (!encoder_ready || !started) {
        // The worker gives up and drops its receiver, so a source that did
        // start cannot wait on a full channel while it is stopped.
        (void)go_tx.try_send(false);
        worker->join();
        if (started) source->stop();
        (void)atomic::remove_at(*folder, kPartialName);
        return fail(!encoder_ready ? std::move(encoder_ready).error() : std::move(started).error());
    }
    (void)go_tx.try_send(true);

    state_.emplace(Recording{std::move(*worker), std::move(outcome), std::move(project), std::move(folder),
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

    Result<fs::path> result = rec.folder->path() / kAudioName;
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
        .dir = folder_name(state_->folder->path()),
        .elapsed_ms = elapsed_ms(std::chrono::steady_clock::now() - state_->started),
        .capture = state_->source->capture(),
    };
}

std::optional<fs::path> Recorder::dir() const {
    if (!state_) return std::nullopt;
    return state_->folder->path();
}

std::shared_ptr<const atomic::Folder> Recorder::folder() const {
    if (!state_) return nullptr;
    return state_->folder;
}

Result<void> run_worker(audio::BlockReceiver receiver, encoder::M4aEncoderPtr encoder, const atomic::Folder& dir) {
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
    if (write_error) {
        encoder.reset();
        return fail(std::move(*write_error));
    }
    auto finished = encoder->finish();
    encoder.reset();
    if (!finished) return fail(std::move(finished).error());
    if (auto renamed = atomic::rename_at(dir, kPartialName, kAudioName); !renamed) {
        return fail(AppError::from_errno(renamed.error()));
    }
    // Best effort: the file is complete under its name either way, and only
    // a power cut in the next seconds could bring the old name back, which
    // recovery then handles.
    (void)encoder::sync_dir(dir);
    return {};
}

}  // namespace tolvarin::recording::recorder
