#include "pipeline/job/run.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/files/folder.h"
#include "core/files/write_gate.h"
#include "core/log/redact.h"
#include "core/pipeline_state/pipeline_state.h"
#include "core/secrets/key_store_error.h"
#include "pipeline/job/engine_choice.h"
#include "pipeline/job/instructions.h"
#include "pipeline/job/job_state.h"
#include "pipeline/job/recording_files.h"
#include "pipeline/job/transcription.h"
#include "pipeline/templates/template_layers.h"
#include "recording/screenshots/screenshot_links.h"

namespace tolvarin::pipeline {
namespace {

// Everything after the keys are fetched, up to the done stage.
Result<void> run_steps(const PipelineJob& job, const RunContext& ctx, const atomic::Folder& folder, bool reuse,
                       const RunKeys& keys) {
    for (std::string_view name : {kAudioFile, kTranscriptFile}) TRY(io_symlink_at(folder, name));
    // Before any audio work, so that a broken template costs nothing.
    const std::string template_text = TRY(templates::read(job.root, job.project, job.kind));

    std::optional<std::string> language;
    if (auto previous = pipeline_state::read_state(folder.via())) language = std::move(previous->language);

    std::string body;
    if (reuse) {
        body = TRY(read_existing_transcript(folder.via(kTranscriptFile)));
    } else {
        MadeTranscript made = TRY(make_transcript(job, ctx, folder, keys, language));
        body = std::move(made.body);
        language = std::move(made.language);
    }

    // A recording of nothing but screenshots gets its document without a
    // writer, so it needs no writer key either.
    const bool speech = !screenshots::no_speech(body);
    std::optional<TransformerSpec> spec;
    if (speech) spec = TRY(choose_writer(ctx.choice, keys));

    const std::string output(output_name(job.kind));
    PipelineState state = job_state(job, PipelineStage::Transforming, output, language, ctx.clock);
    TRY(pipeline_state::write_state(folder, state));
    PipelineStatus report = status(job, PipelineStage::Transforming);
    report.output = output;
    ctx.sink(report);

    const std::vector<ScreenshotEntry> shots = screenshots_in(folder);
    const ScreenshotLinks links = ctx.choice.screenshot_links;
    std::string document;
    if (!speech) {
        document = screenshots::no_speech_doc(shots, links);
    } else {
        const std::string told = instructions(template_text, !shots.empty(), language, body);
        std::unique_ptr<Transformer> writer = ctx.providers.transformer(std::move(*spec));
        const std::string written = TRY(writer->transform(told, body));
        document = screenshots::ensure_links(written, shots, links);
    }
    TRY(atomic::write_atomic_at(folder, output, document, std::nullopt));

    state.stage = PipelineStage::Done;
    state.updated_at = now_stamp(ctx.clock);
    TRY(pipeline_state::write_state(folder, state));
    report.stage = PipelineStage::Done;
    ctx.sink(report);
    return {};
}

// Records, reports and logs `error` with every secret of the run hidden,
// then hands it back unchanged. Without an opened folder (the run could not
// open it) nothing is recorded: the folder's path may lead outside.
Result<void> failed(const PipelineJob& job, const RunContext& ctx, const atomic::Folder* folder,
                    std::vector<std::string> secrets, AppError error) {
    // The program's end cut the job short (it killed the engine, ended the
    // connection, ended the wait on the keyring): what the job met is the
    // end's doing, not the recording's. Nothing is recorded, so the
    // recording lists as interrupted, as after any end that leaves a job
    // unfinished, and the user retries it.
    if (atomic::writes_closed() || secrets::is_cancelled(error)) return fail(std::move(error));
    if (ctx.known_secrets) std::ranges::move(ctx.known_secrets->list(), std::back_inserter(secrets));
    // Longest first, so that a secret that begins another one does not leave
    // the other's tail visible.
    std::ranges::stable_sort(secrets, std::ranges::greater{}, &std::string::size);
    const std::string message = secrets::redact(error.message(), secrets);
    const std::string code(error.code());

    if (folder) {
        std::optional<std::string> language;
        if (auto current = pipeline_state::read_state(folder->via())) language = std::move(current->language);
        PipelineState state = job_state(job, PipelineStage::Failed, std::nullopt, std::move(language), ctx.clock);
        state.error_code = code;
        state.error_message = message;
        // Nothing more can be done when even this write fails: the report
        // and the log line still tell.
        (void)pipeline_state::write_state(*folder, state);
    }

    PipelineStatus report = status(job, PipelineStage::Failed);
    report.error_code = code;
    report.error_message = message;
    ctx.sink(report);

    const std::string line = "pipeline failed " + job.project + "/" + job.folder + ": " + code + ": " + message;
    ctx.logger.line(secrets::redact(line, secrets));
    return fail(std::move(error));
}

bool can_look_up(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec) && !ec;
}

}  // namespace

Result<void> run(const PipelineJob& job, const RunContext& ctx) {
    Result<atomic::Folder> opened = open_recording(job);
    const atomic::Folder* folder = opened ? &*opened : nullptr;
    // A re-transcription in a chosen language must not reuse the old words.
    // A folder that could not be opened is only looked at here, to fetch the
    // keys its run would have fetched before it fails.
    const bool reuse = !job.language && can_look_up(folder ? folder->via(kTranscriptFile)
                                                           : recording_paths(job).transcript);

    if (ctx.before_requests) ctx.before_requests(!reuse);
    auto keys = fetch_keys(ctx.secrets, ctx.choice, !reuse, ctx.may_ask);
    if (!keys) return failed(job, ctx, folder, {}, std::move(keys).error());
    if (!folder) return failed(job, ctx, nullptr, keys->secrets(), std::move(opened).error());
    if (auto done = run_steps(job, ctx, *folder, reuse, *keys); !done) {
        return failed(job, ctx, folder, keys->secrets(), std::move(done).error());
    }
    return {};
}

Result<void> record_failure(const PipelineJob& job, const RunContext& ctx, AppError error) {
    const Result<atomic::Folder> opened = open_recording(job);
    return failed(job, ctx, opened ? &*opened : nullptr, {}, std::move(error));
}

}  // namespace tolvarin::pipeline
