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
#include "app/library/recording_entry.h"
#include "app/project_activity.h"
#include "app/level_ticker.h"
#include "app/search_cache.h"
#include "app/search_stop.h"
#include "audio/libav/libav_log.h"
#include "audio/level/level_peaks.h"
#include "audio/mix/system_status.h"
#include "audio/system/system_audio_unavailable.h"
#include "core/error/result.h"
#include "core/files/folder.h"
#include "core/files/unfinished_files.h"
#include "core/platform/opener.h"
#include "core/platform/trasher.h"
#include "core/settings/screenshot_prefs.h"
#include "core/settings/share_defaults.h"
#include "core/settings/settings.h"
#include "core/settings/settings_store.h"
#include "core/settings/recording_type.h"
#include "core/sync/gate.h"
#include "core/sync/mutex_protected.h"
#include "library/documents/read_document.h"
#include "library/import/import_records.h"
#include "library/import/import_source.h"
#include "library/search/search_request.h"
#include "library/share/package_writer.h"
#include "library/share/share_records.h"
#include "library/share/share_recording.h"
#include "pipeline/job/pipeline_job.h"
#include "pipeline/proxy/connection_test.h"
#include "pipeline/proxy/proxy_status.h"
#include "pipeline/whisper/library_log.h"
#include "core/proxy/proxy_input.h"
#include "recording/permissions/permissions_status.h"
#include "recording/recorder/recorder.h"
#include "recording/recorder/recording_status.h"
#include "recording/screenshots/screenshot_records.h"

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

// The running recording's folders as its start claimed them, opened below
// the library: a discard takes the recording back through them, never by
// path. When the start created the project folder, a discard removes it
// again, but only while it holds nothing but the template files that start
// wrote (`seeded`, with their exact content).
struct StartedRecording {
    std::filesystem::path recording;
    std::shared_ptr<const atomic::Folder> library;
    std::shared_ptr<const atomic::Folder> project;
    bool project_created = false;
    std::vector<std::pair<std::filesystem::path, std::string>> seeded;
};

class InFlightGuard;

// Who asked for a pipeline job: the user, just now (a stop, a retry, an
// import they chose), or the program on its own (the start's recovery, the
// watched folder), whose job never asks the user anything: no window of
// ours may be up to ask in.
enum class JobOrigin { User, Program };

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
    // Runs `work` with the answer of is_busy() while no recording can start:
    // the start guard is held across the check and `work`, so a recording
    // cannot begin between them. A start already being prepared counts as
    // busy.
    Result<void> with_starts_held(const std::function<Result<void>(bool busy)>& work);
    // The event sink the core reports to, for the shell's own failures.
    const std::shared_ptr<EventSink>& sink() const { return deps_.sink; }
    // Where the API keys are kept; the store serialises its own changes.
    secrets::SecretStore& key_store() const { return *deps_.secrets; }

    // Installs the proxy settings and the stored proxy password into the
    // network state; a password that cannot be read now (a locked or silent
    // keyring, a damaged keys.json) leaves the one in force (nothing asks to
    // unlock it here). May wait on the desktop's keyring: not for the main
    // thread.
    void apply_proxy();
    // Checks the address, the user name, the bypass list and a given password
    // before anything is saved; stores a given password (an empty one
    // removes it) before the settings. Reports and puts the settings in
    // memory into force also when saving them failed.
    Result<Settings> set_proxy(const proxy::ProxyInput& input);
    // The saved mode beside a fresh reading of the system's proxy. A
    // password that only a locked keyring holds counts as set.
    proxy::ProxyStatus proxy_status() const;
    // The connection test: the three online services, each reached the way
    // a real request would go under the proxy choice now in force. Fails only
    // when its threads cannot be started.
    Result<std::vector<proxy::ProxyCheck>> check_connections();

    // What the microphone and screen permissions are now, asking nothing.
    PermissionsStatus permissions_status() const;
    // Asks for the permission where the system lets us ask (a microphone
    // prompt keeps the caller waiting for the user) and answers the state
    // read afresh.
    PermissionsStatus request_permission(PermissionKind kind);

    // Download the transcription or the writing model set on the calling
    // thread, reporting progress and a failure through the event sink, and
    // answer the store's status at the end. model_download_busy while the
    // same store is downloading already.
    Result<whisper_model::WhisperStatus> download_whisper_model();
    Result<whisper_model::WhisperStatus> download_writer_model();
    // The state of each model set, with the live counter while it downloads.
    // Touches only the model files' metadata.
    whisper_model::WhisperStatus whisper_status() const;
    whisper_model::WhisperStatus writer_status() const;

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

    // Job queue. Queues one pipeline job; PipelineBusy while the folder has
    // one. Its pipeline.json is written in the job's folder opened below the
    // root (a project or recording folder that is a link is refused, Io
    // "symlink"), or in `opened`, when given, the folder opened already.
    Result<void> enqueue(pipeline::PipelineJob job, bool import, const atomic::Folder* opened = nullptr,
                         JobOrigin origin = JobOrigin::User);
    // Queues the job of a recording that was just stopped (`kind` is absent
    // when none ran) and answers `stopped` unchanged; `opened` as for enqueue.
    Result<std::filesystem::path> after_stop(Result<std::filesystem::path> stopped, std::optional<RecordingType> kind,
                                             const atomic::Folder* opened = nullptr,
                                             JobOrigin origin = JobOrigin::User);
    // The job of an existing recording, rebuilt from its pipeline.json.
    Result<pipeline::PipelineJob> rerun_job(std::string_view project, std::string_view folder, bool audio_required);
    // Queues a new transcription of an existing recording in `language`.
    Result<void> retranscribe(std::string_view project, std::string_view folder, std::string_view language);
    // Whether the recording folder root/project/folder has a job queued or
    // running; the root may be given in any form.
    bool in_flight(const std::filesystem::path& folder) const;

    // Settings changes on behalf of the user. Each answers the complete new
    // settings and reports, also when the change was refused, except where
    // noted.
    //
    // The project and kind of the next start; refused while a recording
    // starts or runs.
    Result<Settings> set_last(std::string_view project, RecordingType kind);
    // No report when the Ollama address or model is invalid. Switching to a
    // local engine needs it built in and its model files downloaded.
    Result<Settings> set_pipeline_settings(const PipelineSettingsInput& input);
    Result<Settings> set_screenshot_prefs(ScreenshotPlacement placement, ScreenshotLinks links);
    // "auto" or a language code, exactly; no report when it is neither.
    Result<Settings> set_language(std::string_view language);
    // Any other change (shortcuts, hot corner, onboarding, automatic updates).
    Result<Settings> update_prefs(const std::function<void(Settings&)>& change);
    Result<Settings> set_share_defaults(const ShareDefaults& share);
    // No report when the folder is not absolute.
    Result<Settings> set_export_dir(const std::filesystem::path& folder);
    // The watched import folder: absolute, apart from the library root, and
    // created when missing (no report when any of that fails). Without a
    // folder, watching is off. Mirrors the projects into it afterwards.
    Result<Settings> set_watch(const std::optional<std::string>& folder, bool on, RecordingType kind);
    Result<Settings> set_offer_downloads(bool enabled);
    // Gives every unarchived project a subfolder in the watched folder while
    // watching is on. Never fails; reports nothing.
    void sync_watch_folders();
    // The folder the watched folder of `settings` leads to, resolved, when
    // one is set and the folder rules of set_watch still allow it: a link
    // on its way, or the folder itself being a link (~/Sync to /data/Sync),
    // may have been pointed at the home folder or into the library since it
    // was chosen, so every use asks again and works in the folder it
    // answers, never through the link.
    static std::optional<std::filesystem::path> usable_watch_dir(const Settings& settings);

    // Projects and recordings. Names are matched ignoring letter case; the
    // operations that change a project or a recording refuse while it is
    // recorded or processed.
    //
    // What the project is busy with; the caller holds both locks.
    static ProjectActivity activity_of(const recording::recorder::Recorder& recorder, const InFlightSet& in_flight,
                                       std::string_view project);
    Result<ProjectActivity> project_activity(std::string_view project);
    // Newest first.
    Result<std::vector<std::string>> list_projects();
    Result<std::vector<std::string>> archived_projects();
    // Each answers all project names afterwards.
    Result<std::vector<std::string>> create_project(std::string_view name);
    Result<std::vector<std::string>> rename_project(std::string_view old_name, std::string_view new_name);
    Result<std::vector<std::string>> trash_project_with(std::string_view name, Trasher& trash);
    // Answers the archived project names afterwards.
    Result<std::vector<std::string>> set_project_archived(std::string_view name, bool archived);
    // Opens the project folder in the file manager.
    Result<void> reveal_project_with(std::string_view name, Opener& opener);
    // The project's recordings, newest first. A recording whose pipeline.json
    // says it is being processed while no job runs for it lists as failed
    // with pipeline_interrupted.
    Result<std::vector<storage::RecordingEntry>> list_recordings(std::string_view project);
    // Each answers the project's recordings afterwards; neither reports.
    Result<std::vector<storage::RecordingEntry>> trash_recording_with(std::string_view project, std::string_view folder,
                                                                      Trasher& trash);
    Result<std::vector<storage::RecordingEntry>> set_recording_archived(std::string_view project,
                                                                        std::string_view folder, bool archived);
    // Opens the recording folder in the file manager.
    Result<void> reveal_recording(std::string_view project, std::string_view folder, Opener& opener);
    Result<documents::RecordingDoc> read_document(std::string_view project, std::string_view folder,
                                                  documents::DocKind kind);
    // A new library root; refused while a recording starts or runs. Reports
    // in every case; prepares the templates of the new root.
    Result<Settings> set_root(std::string_view root);
    // Moves a legacy template folder of the root into place and writes the
    // missing root templates. Failures are ignored.
    void prepare_templates();
    // Searches the library of the current root. A newer search makes this
    // one stop early and answer what it found so far; searches run one at a
    // time, each with the cache the one before left.
    Result<search::SearchResults> search(const search::SearchRequest& request);
    // Seeds and opens the template folder of a project, or of the root.
    Result<void> reveal_templates_with(const std::optional<std::string>& project, Opener& opener);

    // Sharing. Every share opens its recording through share_source, which
    // refuses one that is being recorded or has a job queued or running.
    Result<share::Recording> share_source(std::string_view project, std::string_view folder);
    Result<share::SharePreview> share_preview(std::string_view project, std::string_view folder);
    // Writes the package to `target`; with KeepOthers a file there is never
    // replaced and the package takes the next free " 2", " 3" name.
    Result<share::ShareResult> write_share(const share::ShareOptions& options, const std::filesystem::path& target,
                                           share::Placement placement = share::Placement::Replace);
    // Writes "<package name>.<zip|html>" into `folder`, created when missing:
    // replacing a package of that name (the share sheet's staging folder) or
    // taking the first free name (the mail draft's export folder).
    Result<share::ShareResult> write_share_into(const share::ShareOptions& options,
                                                const std::filesystem::path& folder, bool replace);
    // The mailto: link of a draft: the title as subject, the project and the
    // description line, and the written document when chosen, as body.
    Result<std::string> share_mailto(const share::ShareOptions& options);
    // For an end of the program that leaves work running: removes the
    // temporary files of the packages still being written, so that none
    // stays hidden in a folder the user chose. The removal is handed to a
    // process of its own and waited for only briefly: a folder that stopped
    // answering holds that process, not the end, and the file goes as soon
    // as the folder answers, after this program is gone.
    void remove_unfinished_packages();
    // Where mail drafts write their package and the export dialog starts.
    std::filesystem::path export_folder(const std::optional<std::filesystem::path>& downloads,
                                        const std::optional<std::filesystem::path>& home) const;

    // Audio import: files picked, dropped or opened with the application,
    // and those of the watched folder.
    //
    // What the import sheet shows for the paths: folders expanded into the
    // audio files directly inside them, each file probed. Never fails.
    std::vector<import::ImportCandidate> probe_import(const std::vector<std::string>& paths);
    // Imports the items one by one into the project (found ignoring letter
    // case, else created) and queues a job for each new recording. A file
    // that fails is listed in the outcome; only the request itself fails.
    Result<import::ImportOutcome> import_recordings(const import::ImportRequest& request,
                                                    import::ImportSource source);
    // Keeps the audio files the paths stand for until take_import_offers;
    // a file already waiting is kept once. Sends no event.
    void offer_import(const std::vector<std::string>& paths);
    // Every file offered since the last call that is still there, probed.
    std::vector<import::ImportCandidate> take_import_offers();

    // Screenshots of the running recording. The capture is given the path to
    // write (one into the opened recording folder, see atomic::Folder::via)
    // and answers true when it wrote the image there, false when the user
    // cancelled.
    using ScreenshotCapture = std::function<Result<bool>(const std::filesystem::path&)>;
    // Saves a screenshot into the running recording's folder and lists it in
    // screenshots.json. Nothing (and no error) while another screenshot is
    // being taken or when the capture was cancelled; not_recording without a
    // recording. The capture runs without any lock held.
    Result<std::optional<ScreenshotTaken>> take_screenshot_with(const ScreenshotCapture& capture);
    // The screenshots of any recording of the library whose image is there.
    Result<std::vector<ScreenshotEntry>> list_screenshots(std::string_view project, std::string_view folder);

    // Work nobody waits on at the screen (the update checks) is about to
    // send requests to `urls`: the proxy password the keyring holds now is
    // put in force, as for a job, but a locked keyring is never asked to
    // unlock.
    void use_stored_proxy_password(const std::vector<std::string>& urls) { use_proxy_password(urls, false); }

private:
    friend struct test::AppCoreAccess;
    friend class InFlightGuard;

    // apply_proxy with the password read from `secrets`.
    void apply_proxy(const secrets::SecretStore& secrets);
    // Puts the saved proxy settings and `password` into the network state,
    // each unless an application numbered after `mine` put its own in force
    // first. `password` is the stored one as read (nothing when none is
    // stored), or unknown (an outer nothing) when it could not be read: the
    // password in force then stays.
    void install_proxy(std::uint64_t mine, std::optional<std::optional<std::string>> password);
    // Work is about to send requests to `urls`: when any of them goes
    // through the manual proxy with a user name, the password the key store
    // holds now is put in force, however the keyring holding it was
    // unlocked (by us, another program, or the user elsewhere). With
    // `may_ask` (work the user started), a password that only a locked
    // keyring holds is asked for first with the keyring's unlock prompt. A
    // password that cannot be read leaves the one in force, and the proxy
    // tells. May wait on the user: not for the main thread.
    void use_proxy_password(const std::vector<std::string>& urls, bool may_ask);

    // The library root before something is put in it: the default root in
    // Documents is made when missing, any other root must be there already.
    Result<void> usable_root(const std::filesystem::path& root) const;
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
    void run_job(const pipeline::PipelineJob& job, bool import, JobOrigin origin);
    // On a thread of its own: removes the folders of imports that an earlier
    // run cut short, then opens `imports_cleared_`; recovers every recording
    // of the library that a crash left unfinished, and queues its job as a
    // stop would.
    void start_recovery();
    void recover_interrupted(std::vector<std::filesystem::path> folders);
    // The second half of the listing: the entries that read as being
    // processed while no job runs for their folder become failed with
    // pipeline_interrupted, and those whose job ended since they were read
    // are read again.
    void settle_unfinished(const std::filesystem::path& root, std::vector<storage::RecordingEntry>& entries) const;

    // The common end of the settings operations: applies the change through
    // the store under the settings lock, reports, and answers the settings.
    Result<Settings> change_and_report(const std::function<void(Settings&)>& change);
    // Applies the change through the store under the settings lock; answers
    // the new settings. Reports nothing.
    Result<Settings> change_settings(const std::function<void(Settings&)>& change);
    // The common part of trash_recording_with and set_recording_archived:
    // the resolved project and the recording folder, checked to exist.
    Result<std::pair<std::string, std::filesystem::path>> existing_recording(const std::filesystem::path& root,
                                                                             std::string_view project,
                                                                             std::string_view folder);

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
    // `started_recording_` and `ticker_` are taken only inside `recorder_`,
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
    // The current recording's claimed folders; emptied by every stop.
    sync::MutexProtected<std::optional<StartedRecording>> started_recording_;
    sync::MutexProtected<std::optional<LevelTicker>> ticker_;
    // Guards no data: an import job holds it for its whole run, so import
    // jobs run one at a time.
    std::mutex import_lock_;
    // Opened once the start has removed what imports cut short by an earlier
    // run left; every import waits for it, holding no lock.
    std::shared_ptr<sync::Gate> imports_cleared_ = std::make_shared<sync::Gate>();
    // The temporary files of the packages being written; it keeps its own
    // lock, taken alone.
    atomic::UnfinishedFiles unfinished_packages_;
    // Files waiting to be offered for import.
    sync::MutexProtected<std::vector<std::filesystem::path>> import_offers_;
    // Held for a whole search.
    sync::MutexProtected<SearchCache> search_cache_;
    // Every search takes the next value; a search whose value is no longer
    // the current one stops early.
    std::atomic<std::uint64_t> search_generation_{0};
    // True while a recording start is being prepared.
    std::atomic<bool> starting_{false};
    // Stops between their first step and their job being queued: such a
    // stop counts as busy, so the end of the program cannot take the moment
    // between the recorder's stop and the queueing for an idle core.
    std::atomic<int> stops_in_flight_{0};
    // True while a screenshot is being taken.
    std::atomic<bool> screenshot_busy_{false};
    // Every application of the proxy takes the next number before it reads
    // the password, which may wait on the keyring's prompt for long.
    std::atomic<std::uint64_t> proxy_applications_{0};
    // What the network state holds of the proxy, with the numbers of the
    // applications whose settings and whose password are in force: an older
    // one that got its password late does not put older settings over them,
    // and one that could not read the password keeps the password in force,
    // so that a password read later after an unlock still wins. Taken alone.
    struct ProxyInForce {
        std::uint64_t settings = 0;
        std::uint64_t password = 0;
        proxy::ProxyConfig config;
    };
    sync::MutexProtected<ProxyInForce> proxy_in_force_;
    // whisper.cpp's messages go through the core's logger while it lives.
    std::optional<pipeline::whisper::LibraryLogRoute> library_log_;
    // So do FFmpeg's errors, from recording, import and decoding.
    std::optional<audio::libav::LogRoute> libav_log_;
};

}  // namespace tolvarin
