#pragma once

#include "app/app_core.h"

namespace tolvarin::test {

// The core's guarded state, for tests that need a core in a given state
// before the operations that would bring it there are under test. Still only
// reachable under each field's own lock.
struct AppCoreAccess {
    static auto& settings(AppCore& core) { return core.settings_; }
    static auto& recorder(AppCore& core) { return core.recorder_; }
    static const Deps& deps(AppCore& core) { return core.deps_; }
    static std::weak_ptr<AppCore> me(AppCore& core) { return core.me_; }
    static auto& in_flight(AppCore& core) { return core.in_flight_; }
    static auto& started_recording(AppCore& core) { return core.started_recording_; }
    static auto& ticker(AppCore& core) { return core.ticker_; }
    static std::mutex& import_lock(AppCore& core) { return core.import_lock_; }
    static auto& import_offers(AppCore& core) { return core.import_offers_; }
    static auto& search_cache(AppCore& core) { return core.search_cache_; }
    static auto& search_generation(AppCore& core) { return core.search_generation_; }
    static auto& starting(AppCore& core) { return core.starting_; }
    static auto& screenshot_busy(AppCore& core) { return core.screenshot_busy_; }

    static void settle_unfinished(AppCore& core, const std::filesystem::path& root,
                                  std::vector<storage::RecordingEntry>& entries) {
        core.settle_unfinished(root, entries);
    }
    static SearchStop begin_search(AppCore& core) { return core.begin_search(); }
    static Result<void> spawn_with_core(AppCore& core, std::move_only_function<void(AppCore&)> work) {
        return core.spawn_with_core(std::move(work));
    }
};

}  // namespace tolvarin::test
