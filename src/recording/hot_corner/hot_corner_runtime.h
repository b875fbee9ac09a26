#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/error/result.h"
#include "core/settings/hot_corner_config.h"
#include "core/sync/mutex_protected.h"
#include "recording/hot_corner/cursor_probe.h"
#include "recording/hot_corner/unsupported_reason.h"

namespace tolvarin::hot_corner {

// How often the poller samples the cursor.
inline constexpr std::chrono::milliseconds kPollPeriod{100};

// The hot corner's configuration and its poller thread. Off there is no
// thread; on there is exactly one, which samples the cursor every period and
// calls the action, on that thread, when the corner fires.
class HotCornerRuntime {
public:
    using OnFire = std::function<void()>;

    // Starts no thread; the configuration starts disabled, TopLeft, Alt.
    HotCornerRuntime(std::shared_ptr<CursorProbe> probe, HotCornerSupport support, OnFire on_fire,
                     std::chrono::milliseconds period = kPollPeriod);
    // Stops the poller and waits for it.
    ~HotCornerRuntime();
    HotCornerRuntime(const HotCornerRuntime&) = delete;
    HotCornerRuntime& operator=(const HotCornerRuntime&) = delete;

    // Enabling where the hot corner is unsupported answers
    // hot_corner_unsupported and changes nothing. Enabling stores the
    // configuration and starts the poller unless one runs (a running poller
    // uses the new configuration from its next sample). Disabling stores it,
    // also where unsupported, and waits for the poller to end. A thread the
    // system refuses is io_error "failed to spawn thread".
    Result<void> apply(const HotCornerConfig& config);

    bool supported() const { return support_.supported; }
    std::optional<UnsupportedReason> reason() const { return support_.reason; }
    HotCornerConfig config() const;

    // Held by the command that applies, saves and on failure restores a
    // configuration, so two such changes never interleave.
    std::unique_lock<std::mutex> lock_changes() { return std::unique_lock(change_lock_); }

private:
    // What the poller threads share with the runtime; it outlives the
    // runtime when a thread had to be let go rather than joined.
    struct Shared {
        sync::MutexProtected<HotCornerConfig> config;
        std::shared_ptr<CursorProbe> probe;
        OnFire on_fire;
        std::chrono::milliseconds period;
        // Lets a stop cut the sleep between two samples short.
        std::mutex wake_mutex;
        std::condition_variable wake;
    };

    // The flags of one poller thread alone. A poller let go from inside its
    // fire action is still running when the corner may be enabled again;
    // with flags of its own, the new poller cannot clear the old one's stop.
    struct Run {
        std::atomic<bool> stop{false};
        std::atomic<bool> finished{false};
    };
    struct Poller {
        std::thread thread;
        std::shared_ptr<Run> run;
    };

    static void poll(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Run>& run);
    void request_stop(Run& run);
    // Ends the poller thread, if any; the caller holds poller_mutex_.
    void stop_poller();

    const HotCornerSupport support_;
    const std::shared_ptr<Shared> shared_;
    std::mutex poller_mutex_;
    std::optional<Poller> poller_;  // guarded by poller_mutex_
    std::mutex change_lock_;
};

}  // namespace tolvarin::hot_corner
