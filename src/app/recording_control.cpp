#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "app/app_core.h"
#include "app/level_meter.h"
#include "audio/mix/mixed_source.h"
#include "core/files/atomic.h"
#include "core/files/folder.h"
#include "core/files/folder_writes.h"
#include "core/files/read_caps.h"
#include "core/storage/archive.h"
#include "core/storage/project_names.h"
#include "core/storage/projects.h"
#include "core/storage/recording_folders.h"
#include "pipeline/templates/builtin_templates.h"
#include "pipeline/templates/template_layers.h"
#include "pipeline/templates/template_seeding.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;
using audio::system::SystemAudioUnavailable;
using recording::recorder::Recorder;
using recording::recorder::RecordingStatus;
using Kind = AppError::Kind;

// A system lead of at most 200 ms and a microphone wait of 100 ms, at 48 kHz.
constexpr std::uint32_t kMaxSystemLead = 9600;
constexpr std::uint32_t kMicWait = 4800;

constexpr const char* kMicLost = "Microphone stopped unexpectedly; the captured part was saved";

bool same_folder(const std::optional<fs::path>& running, const fs::path& folder) {
    return running && folder_key(*running) == folder_key(folder);
}

// Deletes the running recording's folder with everything in it, through
// its opened project folder, so that a folder swapped for a link meanwhile
// leads the removal nowhere outside; one already gone counts as deleted.
Result<void> remove_recording(const StartedRecording& started) {
    if (auto removed = atomic::remove_tree_at(*started.project, started.recording.filename().native()); !removed) {
        return fail(AppError::from_errno(removed.error()));
    }
    return {};
}

std::optional<std::string> read_template(const fs::path& file) {
    auto bytes = atomic::read_regular_under(file, atomic::kTemplateCap, std::nullopt);
    if (!bytes) return std::nullopt;
    return *std::move(bytes);
}

// Whether the folder holds nothing but a real folder `.templates`.
bool holds_only_templates(const atomic::Folder& project) {
    std::error_code ec;
    for (fs::directory_iterator it(project.via(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        const std::optional<struct stat> st = atomic::stat_at(project, name);
        if (name != templates::kFolderName || !st || !S_ISDIR(st->st_mode)) return false;
    }
    return !ec;
}

// Removes the project folder that a recording's start created, but only
// while it holds nothing except the templates that start wrote, unchanged:
// a template the user edited, or anything that arrived meanwhile, keeps the
// whole project. Removal is entry by entry and never recursive, so a file
// that appears during the check makes the folder removal fail instead of
// deleting it. The work goes through the folders the start opened below
// the root, and the project by its name in the opened root.
void remove_fresh_project(const StartedRecording& started) {
    if (!started.project_created) return;
    const atomic::Folder& project = *started.project;
    if (!holds_only_templates(project)) return;
    if (atomic::stat_at(project, templates::kFolderName)) {
        auto folder = atomic::Folder::open_below(project, {templates::kFolderName});
        if (!folder) return;
        std::error_code ec;
        for (fs::directory_iterator it(folder->via(), ec), end; !ec && it != end; it.increment(ec)) {
            bool ours = false;
            for (const auto& [path, content] : started.seeded) {
                if (path.filename() != it->path().filename()) continue;
                ours = read_template(it->path()) == content;
            }
            if (!ours) return;
        }
        if (ec) return;
        for (const auto& seeded : started.seeded) (void)atomic::remove_at(*folder, seeded.first.filename().native());
        ::unlinkat(project.fd(), std::string(templates::kFolderName).c_str(), AT_REMOVEDIR);
    }
    ::unlinkat(started.library->fd(), started.recording.parent_path().filename().c_str(), AT_REMOVEDIR);
}

// The microphone-lost callback: runs on the recorder's worker, so it only
// starts a reporter and returns. It keeps the sink rather than upgrading the
// core on the worker: the worker must never end up as the core's last owner.
recording::recorder::OnEnd mic_lost_callback(std::weak_ptr<AppCore> me, fs::path folder,
                                            std::shared_ptr<EventSink> sink, Spawn tasks) {
    return [me = std::move(me), folder = std::move(folder), sink = std::move(sink), tasks = std::move(tasks)]() {
        auto reporter = tasks([me, folder, sink] {
            std::shared_ptr<AppCore> core = me.lock();
            if (!core) return;
            auto stopped = core->stop_if_current(folder);
            if (stopped) {
                sink->app_error(AppError(Kind::MicUnavailable, kMicLost));
            } else if (stopped.error().kind() != Kind::NotRecording) {
                sink->app_error(stopped.error());
            }
        });
        if (!reporter) sink->app_error(reporter.error());
    };
}

// The system-lost callback: runs on the mixer thread; starts a reporter.
audio::mixed::SystemLostCallback system_lost_callback(std::weak_ptr<AppCore> me, fs::path folder,
                                                      std::shared_ptr<EventSink> sink, Spawn tasks) {
    return [me = std::move(me), folder = std::move(folder), sink = std::move(sink),
            tasks = std::move(tasks)](SystemAudioUnavailable reason) {
        auto reporter = tasks([me, folder, reason = std::move(reason)] {
            if (std::shared_ptr<AppCore> core = me.lock()) core->report_system_lost(folder, reason);
        });
        if (!reporter) sink->app_error(reporter.error());
    };
}

// Counts a stop in from before the recorder's stop until after its job is
// queued.
class StopInFlight {
public:
    explicit StopInFlight(std::atomic<int>& count) : count_(count) { count_.fetch_add(1); }
    ~StopInFlight() { count_.fetch_sub(1); }
    StopInFlight(const StopInFlight&) = delete;
    StopInFlight& operator=(const StopInFlight&) = delete;

private:
    std::atomic<int>& count_;
};

}  // namespace

Result<void> AppCore::start_inner(std::optional<std::pair<std::string, RecordingType>> given) {
    bool expected = false;
    if (!starting_.compare_exchange_strong(expected, true)) return fail(AppError(Kind::AlreadyRecording));
    Result<void> started = start_claimed(std::move(given));
    starting_.store(false);
    return started;
}

Result<void> AppCore::with_starts_held(const std::function<Result<void>(bool busy)>& work) {
    bool expected = false;
    if (!starting_.compare_exchange_strong(expected, true)) return work(true);
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag.store(false); }
    } release{starting_};
    return work(is_busy());
}

Result<void> AppCore::start_claimed(std::optional<std::pair<std::string, RecordingType>> given) {
    Settings copy = settings();
    if (given) {
        copy.last_project = std::move(given->first);
        copy.last_type = given->second;
    }
    // File systems here tell letter case apart: the project is the folder
    // the name already denotes, so "inbox" records into "Inbox". A new
    // project folder takes the name's composed form.
    std::string project = TRY(storage::validate_project_name(copy.last_project));
    if (auto resolved = storage::resolve_project(copy.root, project)) {
        project = *std::move(resolved);
    } else if (resolved.error().kind() != Kind::ProjectNotFound) {
        return fail(resolved.error());
    }

    if (recorder_.with_locked([](const Recorder& r) { return r.status().recording; })) {
        return fail(AppError(Kind::AlreadyRecording));
    }

    switch (deps_.mic_permission->status()) {
        case MicAuthorization::Denied:
        case MicAuthorization::Restricted: return fail(AppError(Kind::MicPermissionDenied));
        case MicAuthorization::NotDetermined:
            if (!deps_.mic_permission->request()) return fail(AppError(Kind::MicPermissionDenied));
            break;
        case MicAuthorization::Authorized: break;
    }

    TRY(usable_root(copy.root));
    audio::AudioSourcePtr mic = TRY(deps_.mic_source());
    audio::AudioSourcePtr system;
    std::optional<SystemAudioUnavailable> system_error;
    if (auto opened = deps_.system_source()) {
        system = *std::move(opened);
    } else {
        system_error = std::move(opened.error());
    }
    auto mixed = std::make_unique<audio::mixed::MixedSource>(std::move(mic), std::move(system), kMaxSystemLead,
                                                             kMicWait);
    std::shared_ptr<audio::level::LevelPeaks> levels = mixed->levels();
    audio::mixed::SystemStatusHandle system_status = mixed->status_handle();

    // The warning about system audio is collected under the recorder lock
    // and sent after it: the sink may call back into the core.
    std::optional<AppError> warning;
    {
        auto recorder = recorder_.lock();
        if (recorder->status().recording) return fail(AppError(Kind::AlreadyRecording));

        const LocalDateTime now = deps_.clock->now_local();
        // The recording is written only through the folder the claim opened
        // below the library, never by its path.
        storage::ClaimedFolder claimed = TRY(storage::claim_recording_dir_at(copy.root, project, now));

        mixed->on_system_lost(system_lost_callback(me_, claimed.path, deps_.sink, deps_.tasks));
        auto started = recorder->start(std::move(claimed.folder), project, copy.last_type, std::move(mixed),
                                       deps_.encoder, mic_lost_callback(me_, claimed.path, deps_.sink, deps_.tasks));
        if (!started) {
            storage::remove_if_empty(claimed);
            return fail(started.error());
        }

        const fs::path project_dir = claimed.path.parent_path();
        if (archive::is_archived(project_dir)) (void)archive::set_archived(claimed.project, false, now);

        StartedRecording begun{
            .recording = claimed.path,
            .library = std::make_shared<const atomic::Folder>(std::move(claimed.library)),
            .project = std::make_shared<const atomic::Folder>(std::move(claimed.project)),
            .project_created = claimed.project_created,
            .seeded = {},
        };
        if (claimed.project_created) {
            if (auto kinds = templates::seed_project(copy.root, project)) {
                for (RecordingType kind : *kinds) {
                    const fs::path file = project_dir / templates::kFolderName / templates::file_name(kind);
                    if (auto content = read_template(file)) begun.seeded.emplace_back(file, *std::move(content));
                }
            }
        }
        started_recording_.with_locked([&](std::optional<StartedRecording>& slot) { slot = begun; });

        if (auto ticking = start_ticker(levels, system_status); !ticking) {
            // Without its meter thread the start fails as a whole: the
            // recording is taken back as a discard would.
            (void)recorder->stop();
            (void)remove_recording(begun);
            remove_fresh_project(begun);
            started_recording_.with_locked([](std::optional<StartedRecording>& slot) { slot.reset(); });
            return fail(ticking.error());
        }

        if (!system_status.system_active()) {
            std::optional<SystemAudioUnavailable> reason = system_error;
            if (!reason) reason = system_status.fallback_reason();
            if (reason) warning = reason->to_app_error();
        }
    }
    if (warning) deps_.sink->app_error(*warning);
    return {};
}

Result<RecordingStatus> AppCore::start() {
    Result<void> started = start_inner(std::nullopt);
    report();
    if (!started) return fail(started.error());
    return status();
}

Result<RecordingStatus> AppCore::start_with(std::string_view project, RecordingType kind) {
    Result<void> started = start_inner(std::pair{std::string(project), kind});
    if (started) {
        Result<void> saved = settings_.with_locked([&](SettingsStore& store) {
            return store.update([&](Settings& s) {
                s.last_project = std::string(project);
                s.last_type = kind;
            });
        });
        if (!saved) deps_.sink->app_error(saved.error());
    }
    report();
    if (!started) return fail(started.error());
    return status();
}

Result<fs::path> AppCore::stop() {
    const StopInFlight counted(stops_in_flight_);
    std::optional<RecordingType> kind;
    Result<fs::path> stopped = recorder_.with_locked([&](Recorder& r) {
        kind = r.status().kind;
        return r.stop();
    });
    return finish_stop(std::move(stopped), kind);
}

Result<fs::path> AppCore::stop_if_current(const fs::path& folder) {
    const StopInFlight counted(stops_in_flight_);
    // The test and the stop are one critical section, so no other stop or
    // start can come between them.
    std::optional<RecordingType> kind;
    std::optional<Result<fs::path>> stopped = recorder_.with_locked([&](Recorder& r) -> std::optional<Result<fs::path>> {
        if (!same_folder(r.dir(), folder)) return std::nullopt;
        kind = r.status().kind;
        return r.stop();
    });
    if (!stopped) return fail(AppError(Kind::NotRecording));
    return finish_stop(*std::move(stopped), kind);
}

Result<fs::path> AppCore::finish_stop(Result<fs::path> stopped, std::optional<RecordingType> kind) {
    stop_ticker();
    started_recording_.with_locked([](std::optional<StartedRecording>& slot) { slot.reset(); });
    report();
    return after_stop(std::move(stopped), kind);
}

Result<void> AppCore::discard() {
    // The recording and the folders its start claimed are taken together:
    // the start sets them under the same lock.
    std::optional<StartedRecording> started;
    const bool recording = recorder_.with_locked([&](Recorder& r) {
        if (!r.dir()) return false;
        (void)r.stop();
        started = started_recording_.with_locked(
            [](std::optional<StartedRecording>& slot) { return std::exchange(slot, std::nullopt); });
        return true;
    });
    if (!recording) return fail(AppError(Kind::NotRecording));
    stop_ticker();
    Result<void> removed;
    if (started) {
        removed = remove_recording(*started);
        remove_fresh_project(*started);
    }
    report();
    return removed;
}

void AppCore::report_system_lost(const fs::path& folder, const SystemAudioUnavailable& reason) {
    const bool current = recorder_.with_locked([&](const Recorder& r) { return same_folder(r.dir(), folder); });
    if (!current) return;
    deps_.sink->app_error(reason.to_lost_app_error());
    report();
}

Result<void> AppCore::start_ticker(std::shared_ptr<audio::level::LevelPeaks> levels,
                                   audio::mixed::SystemStatusHandle status) {
    stop_ticker();
    auto [stop_tx, stop_rx] = channel::bounded<std::monostate>(1);
    std::thread thread;
    try {
        thread = std::thread(run_level_ticker, std::move(stop_rx), deps_.sink, std::move(levels), std::move(status));
    } catch (const std::system_error&) {
        return fail(spawn_failed());
    }
    LevelTicker ticker(std::move(stop_tx), std::move(thread));
    // An older ticker found here is ended when `old` goes, outside the lock.
    std::optional<LevelTicker> old = ticker_.with_locked([&](std::optional<LevelTicker>& slot) {
        std::optional<LevelTicker> previous = std::move(slot);
        slot.emplace(std::move(ticker));
        return previous;
    });
    return {};
}

void AppCore::stop_ticker() {
    std::optional<LevelTicker> taken =
        ticker_.with_locked([](std::optional<LevelTicker>& slot) { return std::exchange(slot, std::nullopt); });
    // Dropping it closes the channel and waits for the thread, without the lock.
}

}  // namespace tolvarin
