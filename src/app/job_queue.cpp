/*
 * Queues pipeline jobs for recording folders and runs them, with one job at a time for each
 * folder. A finished stop (after_stop) and a rerun request (retranscribe, by way of rerun_job)
 * both lead to enqueue, which claims the folder's path in the shared in-flight set, writes the
 * Transcribing state and spawns run_job. An InFlightGuard travels with the spawned closure and
 * takes the path out of the set again. The claim is made under the set's lock, and the guard must
 * be made only once the claim has succeeded.
 */
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "app/app_core.h"
#include "app/in_flight_guard.h"
#include "core/files/folder.h"
#include "core/pipeline_state/pipeline_state.h"
#include "core/settings/languages.h"
#include "core/storage/library_root.h"
#include "core/storage/project_names.h"
#include "core/storage/projects.h"
#include "core/storage/recording_folders.h"
#include "core/text/unicode.h"
#include "pipeline/job/job_state.h"
#include "pipeline/job/provider_choice.h"
#include "pipeline/job/recording_files.h"
#include "pipeline/job/request_urls.h"
#include "pipeline/job/run.h"
#include "pipeline/job/run_context.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;
using Kind = AppError::Kind;
using recording::recorder::Recorder;

constexpr const char* kAudioMissing = "audio.m4a is missing";

// Any kind of entry, a dangling link included.
bool has_entry(const fs::path& path) {
    std::error_code ec;
    // symlink_status looks at the link itself, not at its target. The error_code overload keeps a
    // failed lookup from throwing.
    return fs::exists(fs::symlink_status(path, ec));
}

// The settings and the local models' readiness, for one run.
pipeline::ProviderChoice provider_choice(const Settings& s, const Deps& deps) {
    pipeline::ProviderChoice choice;
    choice.ollama_base_url = s.ollama_base_url;
    choice.ollama_model = s.ollama_model;
    choice.language = s.language;
    choice.transcription = s.transcription;
    choice.transform_provider = s.transform_provider;
    choice.screenshot_placement = s.screenshot_placement;
    choice.screenshot_links = s.screenshot_links;

    const whisper_model::ModelStore& whisper = *deps.whisper_models;
    const auto& whisper_specs = whisper.specs();
    // at(0) throws on an empty list of specs. run_job calls this function inside its try block, so
    // that ends the one job as a failure.
    choice.whisper_model_path = whisper.dir() / whisper_specs.at(0).name;
    // The second spec is optional: with a single spec the path keeps its default value.
    if (whisper_specs.size() >= 2) choice.vad_model_path = whisper.dir() / whisper_specs[1].name;
    choice.whisper_ready = true;
    for (const auto& spec : whisper_specs) {
        // One file that is not ready makes the whole set not ready, and the short circuit then
        // skips checking the files after it.
        choice.whisper_ready = choice.whisper_ready && whisper_model::ModelStore::file_ready(whisper.dir(), spec);
    }

    const whisper_model::ModelStore& writer = *deps.writer_models;
    choice.writer_model_path = writer.dir() / writer.specs().at(0).name;
    choice.writer_ready = true;
    for (const auto& spec : writer.specs()) {
        choice.writer_ready = choice.writer_ready && whisper_model::ModelStore::file_ready(writer.dir(), spec);
    }

    choice.writer_engine_path = deps.writer_engine;
    choice.whisper_available = deps.whisper_available;
    return choice;
}

}  // namespace

// Gives one form of a folder's path, so that enqueue, in_flight and the recorder check in
// rerun_job recognise the same folder even when its path was put together differently.
fs::path folder_key(const fs::path& folder) { return storage::canonical_lenient(folder); }

// The guard refers to the core weakly, so a job that outlasts the core does not keep it alive.
// Once the core is gone there is no set left to erase from.
void InFlightGuard::release() {
    std::shared_ptr<AppCore> core = core_.lock();
    if (!core) return;
    core->in_flight_.with_locked([&](InFlightSet& set) { set.erase(key_); });
}

// Holds the lock for the lookup only, so the answer can be out of date once it is returned.
// rerun_job uses it to refuse early; the test that counts is the one enqueue repeats under the
// lock it inserts under.
bool AppCore::in_flight(const fs::path& folder) const {
    const fs::path key = folder_key(folder);
    return in_flight_.with_locked([&](const InFlightSet& set) { return set.contains(key); });
}

// Returns PipelineBusy when the folder already has a job. A failure to open the folder or to write
// its state comes back before the key is inserted, so it leaves the in-flight set as it was.
Result<void> AppCore::enqueue(pipeline::PipelineJob job, bool import, const atomic::Folder* opened,
                              JobOrigin origin) {
    const fs::path key = folder_key(job.root / job.project / job.folder);
    // The state is read and written in the folder opened below the library,
    // never through a project or recording folder that is a link.
    std::optional<atomic::Folder> own;
    // A folder the caller already holds open is used as it is. Otherwise `own` keeps the one
    // opened here alive for the state read and write below.
    if (!opened) opened = &own.emplace(TRY(pipeline::open_recording(job)));
    // Test, write and insert are one step for every other queuing.
    TRY(in_flight_.with_locked([&](InFlightSet& set) -> Result<void> {
        if (set.contains(key)) return fail(AppError(Kind::PipelineBusy));
        PipelineState state;
        state.kind = job.kind;
        state.stage = PipelineStage::Transcribing;
        // Only the language is carried over from the earlier state; its error and output are not
        // copied.
        if (auto previous = pipeline_state::read_state(opened->via())) state.language = previous->language;
        state.updated_at = pipeline::now_stamp(*deps_.clock);
        TRY(pipeline_state::write_state(*opened, state));
        // Inserted last: after a failed write the folder is still free to be queued again.
        set.insert(key);
        return {};
    }));
    // Made after the claim, not before the test: a guard that already existed on the PipelineBusy
    // return would take out the key of the job that is running.
    InFlightGuard guard(key, me_);
    // The closure owns the guard, so the key stays claimed for as long as the closure lives,
    // whether or not the job gets to run.
    return spawn_with_core([guard = std::move(guard), job = std::move(job), import, origin](AppCore& core) {
        core.run_job(job, import, origin);
    });
}

void AppCore::run_job(const pipeline::PipelineJob& job, bool import, JobOrigin origin) {
    // Import jobs run one after another; every other job runs at once.
    std::unique_lock<std::mutex> import_hold;
    // Held to the end of the function, so the next import also waits while a failure is recorded.
    // An import waiting here is already in the in-flight set and its state already reads
    // Transcribing.
    if (import) import_hold = std::unique_lock(import_lock_);
    pipeline::RunContext ctx{
        .providers = *deps_.providers,
        .secrets = *deps_.secrets,
        .sink = [sink = deps_.sink](const pipeline::PipelineStatus& s) { sink->pipeline(s); },
        .logger = *deps_.logger,
        .clock = *deps_.clock,
        .max_chunk_ms = deps_.max_chunk_ms,
        .choice = {},
        .known_secrets = deps_.known_secrets.get(),
        .may_ask = origin == JobOrigin::User,
        .before_requests = {},
    };
    // An exception from an engine or a library must end this job only, not
    // the process with every recording in it.
    try {
        // Filled in here and not in the initialiser above, because reading the settings and model
        // specs can throw, and the handler below needs a finished ctx to record the failure with.
        ctx.choice = provider_choice(settings(), deps_);
        // The hook is stored in ctx and refers to it, so it is valid only during this call. It
        // reads ctx.choice when it is called, not now.
        ctx.before_requests = [&](bool transcribes) {
            use_proxy_password(pipeline::request_urls(ctx.choice, transcribes, deps_.endpoints), ctx.may_ask);
        };
        // The run records and reports its own outcome.
        (void)pipeline::run(job, ctx);
    } catch (...) {
        // An exception thrown inside a handler is not caught by the handlers beside it, so
        // recording the failure needs a try of its own.
        try {
            (void)pipeline::record_failure(job, ctx, task_failed());
        } catch (...) {
            // Nothing left to tell it with; the folder still leaves the
            // in-flight set when the job ends.
        }
    }
}

// Hands back the stop's result unchanged in every case. A job that cannot be queued goes to the
// sink as an error, so that a stop that succeeded is not reported as failed. Without a kind
// nothing is queued.
Result<fs::path> AppCore::after_stop(Result<fs::path> stopped, std::optional<RecordingType> kind,
                                     const atomic::Folder* opened, JobOrigin origin) {
    if (!kind || !stopped) return stopped;
    // The job's parts are read back from the path: /lib/p/f/audio.m4a gives folder f, project p
    // and root /lib.
    const fs::path folder = stopped->parent_path();
    const fs::path project = folder.parent_path();
    const fs::path root = project.parent_path();
    // Turns away paths with too few levels: /f/audio.m4a leaves / as the project, which has no
    // file name, and p/f/audio.m4a leaves an empty root.
    if (!folder.has_filename() || !project.has_filename() || root.empty()) return stopped;
    pipeline::PipelineJob job{
        .root = root,
        .project = text::lossy_utf8(project.filename().native()),
        .folder = text::lossy_utf8(folder.filename().native()),
        .language = std::nullopt,
        .kind = *kind,
    };
    if (auto queued = enqueue(std::move(job), false, opened, origin); !queued) deps_.sink->app_error(queued.error());
    return stopped;
}

// Builds the job for an existing recording after checking the names, then the files, then whether
// the folder is being recorded or processed. It claims nothing itself; the caller passes the job
// on to enqueue.
Result<pipeline::PipelineJob> AppCore::rerun_job(std::string_view project, std::string_view folder,
                                                 bool audio_required) {
    TRY(storage::validate_project_name(project));
    if (!storage::parse_folder(folder)) return fail(AppError(Kind::RecordingNotFound));
    const fs::path root = settings().root;
    // The folder the name denotes, whatever its letter case.
    auto resolved = storage::resolve_project(root, project);
    // A missing project is reported as a missing recording, while other errors keep their own
    // kind.
    if (!resolved) {
        if (resolved.error().kind() == Kind::ProjectNotFound) return fail(AppError(Kind::RecordingNotFound));
        return fail(resolved.error());
    }
    const fs::path dir = root / *resolved / folder;
    if (!atomic::Folder::is_real(root / *resolved) || !atomic::Folder::is_real(dir)) return fail(AppError(Kind::RecordingNotFound));
    const bool has_audio = has_entry(dir / "audio.m4a");
    // A folder with neither file is no recording at all. One with only a transcript can still be
    // run again, unless the caller needs the audio.
    if (!has_audio && !has_entry(dir / "transcript.md")) return fail(AppError(Kind::RecordingNotFound));
    if (audio_required && !has_audio) return fail(AppError(Kind::AudioInvalid, kAudioMissing));

    const fs::path key = folder_key(dir);
    const bool recording = recorder_.with_locked([&](const Recorder& r) {
        std::optional<fs::path> running = r.dir();
        return running && folder_key(*running) == key;
    });
    if (recording) return fail(AppError(Kind::AlreadyRecording));
    if (in_flight(dir)) return fail(AppError(Kind::PipelineBusy));

    // The kind of the recording is known only from its saved state, so without a readable one no
    // job can be built.
    std::optional<PipelineState> state = pipeline_state::read_state(dir);
    if (!state) return fail(AppError(Kind::PipelineStateMissing));
    return pipeline::PipelineJob{
        .root = root,
        .project = *std::move(resolved),
        .folder = std::string(folder),
        .language = std::nullopt,
        .kind = state->kind,
    };
}

Result<void> AppCore::retranscribe(std::string_view project, std::string_view folder, std::string_view language) {
    if (!languages::is_valid_language(language)) return fail(AppError(Kind::InvalidLanguage));
    pipeline::PipelineJob job = TRY(rerun_job(project, folder, true));
    // Also "auto": an override forbids reusing transcript.md.
    job.language = std::string(language);
    return enqueue(std::move(job), false);
}

}  // namespace tolvarin
