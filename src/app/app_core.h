#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/deps.h"
#include "app/level_ticker.h"
#include "app/search_cache.h"
#include "app/search_stop.h"
#include "audio/level/level_peaks.h"
#include "audio/mix/system_status.h"
#include "audio/system/system_audio_unavailable.h"
#include "core/error/result.h"
#include "core/settings/settings.h"
#include "core/settings/settings_store.h"
#include "core/settings/recording_type.h"
#include "core/sync/mutex_protected.h"
#include "pipeline/job/pipeline_job.h"
#include "recording/recorder/recorder.h"
#include "recording/recorder/recording_status.h"

namespace tolvarin {

namespace test {
struct AppCoreAccess;
}

// Full paths (root/project/folder) of the recording folders that have a
// pipeline job queued or running, each in the form folder_key() gives, so a
// root saved as typed and its canonical form name one folder.
// std::filesystem::path orders and compares component by component.
using InFlightSet = std::set<std::filesystem::path>;

// The form in which recording folders are compared: canonical as far as the
// path exists, so a library root written two ways cannot hide a running job
// or a running recording from a busy check.
std::filesystem::path folder_key(const std::filesystem::path& folder);

// A recording whose start created its project folder, and the template files
// that start wrote with their exact content. A discard removes the project
// again only while it holds nothing else.
struct FreshProject {
    std::filesystem::path recording;
    std::vector<std::pair<std::filesystem::path, std::string>> seeded;
};

class InFlightGuard;

// The one object that owns all running state. Every user action reaches it,
// from any thread. The shell creates it once and shares it; threads the core
// starts hold only a weak reference, so they never keep it alive and do
// nothing once it is gone.
class AppCore {
    struct Token {
        explicit Token() = default;
    };

public:
    // Installs the saved proxy settings and the stored proxy password into
    // the network state before it answers. Cannot fail.
    static std::shared_ptr<AppCore> create(SettingsStore settings, Deps deps);

    // Only through create().
    AppCore(Token, SettingsStore settings, Deps deps);
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    // Sends the recorder's status and the current settings to the event sink.
    // Every operation that changes what the user interface shows ends with it,
    // also when it failed.
    void report();
    recording::recorder::RecordingStatus status() const;
    // A copy of the live settings.
    Settings settings() const;
    // True while a recording runs or a pipeline job is queued or running.
    bool is_busy() const;

    // Installs the proxy settings and the stored proxy password into the
    // network state; a password that cannot be read counts as none.
    void apply_proxy();

    // Download the transcription or the writing model set on the calling
    // thread, reporting progress and a failure through the event sink, and
    // answer the store's status at the end. model_download_busy while the
    // same store is downloading already.
    Result<whisper_model::WhisperStatus> download_whisper_model();
    Result<whisper_model::WhisperStatus> download_writer_model();

    // Recording control. Starts into the remembered project and kind.
    Result<recording::recorder::RecordingStatus> start();
    // Starts into the given project and kind and remembers them.
    Result<recording::recorder::RecordingStatus> start_with(std::string_view project, RecordingType kind);
    // The path of the finished audio.m4a; its pipeline job is queued.
    Result<std::filesystem::path> stop();
    // As stop, but only while `folder` is the folder being recorded; else
    // NotRecording and the recording goes on.
    Result<std::filesystem::path> stop_if_current(const std::filesystem::path& folder);
    // Stops the recording and deletes its folder; queues no job.
    Result<void> discard();
    // System audio stopped during the recording of `folder`.
    void report_system_lost(const std::filesystem::path& folder, const audio::system::SystemAudioUnavailable& reason);

    // Job queue. Queues one pipeline job; PipelineBusy while the folder has one.
    Result<void> enqueue(pipeline::PipelineJob job, bool import);
    // Queues the job of a recording that was just stopped (`kind` is absent
    // when none ran) and answers `stopped` unchanged.
    Result<std::filesystem::path> after_stop(Result<std::filesystem::path> stopped, std::optional<RecordingType> kind);
    // The job of an existing recording, rebuilt from its pipeline.json.
    Result<pipeline::PipelineJob> rerun_job(std::string_view project, std::string_view folder, bool audio_required);
    // Queues a new transcription of an existing recording in `language`.
    Result<void> retranscribe(std::string_view project, std::string_view folder, std::string_view language);
    // Whether the recording folder root/project/folder has a job queued or
    // running; the root may be given in any form.
    bool in_flight(const std::filesystem::path& folder) const;

private:
    friend struct test::AppCoreAccess;
    friend class InFlightGuard;

    // The start sequence shared by start (nothing given) and start_with.
    Result<void> start_inner(std::optional<std::pair<std::string, RecordingType>> given);
    // The part of the start sequence after `starting_` was claimed.
    Result<void> start_claimed(std::optional<std::pair<std::string, RecordingType>> given);
    // Replaces the level ticker with a new one over these peaks. Fails only
    // when no thread can be had.
    Result<void> start_ticker(std::shared_ptr<audio::level::LevelPeaks> levels, audio::mixed::SystemStatusHandle status);
    void stop_ticker();
    // The end of a stop once the recorder was stopped under its lock (and
    // the lock released): ticker, fresh project, report, job.
    Result<std::filesystem::path> finish_stop(Result<std::filesystem::path> stopped, std::optional<RecordingType> kind);
    // Runs a queued job on the calling thread (the job's own).
    void run_job(const pipeline::PipelineJob& job, bool import);


    // Hands `work` to the spawner. The thread holds only a weak reference and
    // runs `work` with the core only if the core still exists; it drops its
    // strong reference before `work` and what it captured are destroyed.
    Result<void> spawn_with_core(std::move_only_function<void(AppCore&)> work);

    // Starts a search: every search begun earlier is told to stop.
    SearchStop begin_search();

    // Lock order of the core.
    //
    // Each concern has its own lock, and most operations take one at a time.
    // When several are held together they are taken in this order:
    //
    //   1. `starting_`   an atomic flag, claimed with compare-and-exchange and
    //                    never waited for
    //   2. `import_lock_`
    //   3. `recorder_`
    //   4. `in_flight_`
    //   5. `settings_`
    //
    // `fresh_project_recording_` and `ticker_` are taken only inside `recorder_`,
    // and nothing is taken inside them. `import_offers_` and `search_cache_` are
    // taken alone. Operations that copy the settings first do so under
    // `settings_` alone and release it before taking `recorder_`.
    //
    // No lock is held while a pipeline job runs, nor while the event sink, a
    // shell window operation or the main loop is called: collect what to send
    // under the lock, release it, then send.
    //
    // The fields, in the order of their concerns:
    sync::MutexProtected<SettingsStore> settings_;
    sync::MutexProtected<recording::recorder::Recorder> recorder_;
    const Deps deps_;
    std::weak_ptr<AppCore> me_;
    sync::MutexProtected<InFlightSet> in_flight_;
    // The current recording's folder when starting it created its project
    // folder (a discard removes that project again); emptied by every stop.
    sync::MutexProtected<std::optional<FreshProject>> fresh_project_recording_;
    sync::MutexProtected<std::optional<LevelTicker>> ticker_;
    // Guards no data: an import job holds it for its whole run, so import
    // jobs run one at a time.
    std::mutex import_lock_;
    // Files waiting to be offered for import.
    sync::MutexProtected<std::vector<std::filesystem::path>> import_offers_;
    // Held for a whole search.
    sync::MutexProtected<SearchCache> search_cache_;
    // Every search takes the next value; a search whose value is no longer
    // the current one stops early.
    std::atomic<std::uint64_t> search_generation_{0};
    // True while a recording start is being prepared.
    std::atomic<bool> starting_{false};
    // True while a screenshot is being taken.
    std::atomic<bool> screenshot_busy_{false};
};

}  // namespace tolvarin
