#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "app/deps.h"
#include "app/level_ticker.h"
#include "app/search_cache.h"
#include "app/search_stop.h"
#include "core/error/result.h"
#include "core/settings/settings.h"
#include "core/settings/settings_store.h"
#include "core/sync/mutex_protected.h"
#include "recording/recorder/recorder.h"
#include "recording/recorder/recording_status.h"

namespace tolvarin {

namespace test {
struct AppCoreAccess;
}

// Full paths (root/project/folder) of the recording folders that have a
// pipeline job queued or running. std::filesystem::path orders and compares
// component by component.
using InFlightSet = std::set<std::filesystem::path>;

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

private:
    friend struct test::AppCoreAccess;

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
    sync::MutexProtected<std::optional<std::filesystem::path>> fresh_project_recording_;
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
