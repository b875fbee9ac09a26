#include "recording/hot_corner/hot_corner_runtime.h"

#include "audio/spawn_thread.h"
#include "recording/hot_corner/hot_corner_poller.h"

namespace tolvarin::hot_corner {

HotCornerRuntime::HotCornerRuntime(std::shared_ptr<CursorProbe> probe, HotCornerSupport support, OnFire on_fire,
                                   std::chrono::milliseconds period)
    : support_(support), shared_(std::make_shared<Shared>()) {
    shared_->probe = std::move(probe);
    shared_->on_fire = std::move(on_fire);
    shared_->period = period;
}

HotCornerRuntime::~HotCornerRuntime() {
    std::lock_guard lock(poller_mutex_);
    stop_poller();
}

HotCornerConfig HotCornerRuntime::config() const {
    return shared_->config.with_locked([](const HotCornerConfig& c) { return c; });
}

Result<void> HotCornerRuntime::apply(const HotCornerConfig& config) {
    if (config.enabled && !support_.supported) return fail(AppError(AppError::Kind::HotCornerUnsupported));

    std::lock_guard lock(poller_mutex_);
    shared_->config.with_locked([&](HotCornerConfig& c) { c = config; });
    if (!config.enabled) {
        stop_poller();
        return {};
    }
    if (poller_) {
        if (!poller_->run->finished.load()) return {};
        poller_->thread.join();
        poller_.reset();
    }
    auto run = std::make_shared<Run>();
    std::optional<std::thread> thread = audio::spawn_thread([shared = shared_, run] { poll(shared, run); });
    if (!thread) return fail(AppError::io(audio::kSpawnFailed));
    poller_.emplace(Poller{std::move(*thread), std::move(run)});
    return {};
}

void HotCornerRuntime::request_stop(Run& run) {
    {
        // Set under the sleep's mutex so the poller cannot miss the wake-up
        // between checking the flag and starting to sleep.
        std::lock_guard lock(shared_->wake_mutex);
        run.stop.store(true);
    }
    shared_->wake.notify_all();
}

void HotCornerRuntime::stop_poller() {
    if (!poller_) return;
    std::thread thread = std::move(poller_->thread);
    const std::shared_ptr<Run> run = std::move(poller_->run);
    poller_.reset();
    request_stop(*run);
    // The fire action may switch the hot corner off from the poller thread
    // itself, which cannot wait for itself: it is let go and ends at the top
    // of its loop, holding its own share of the state.
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
        return;
    }
    thread.join();
}

void HotCornerRuntime::poll(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Run>& run) {
    // An action that throws ends the poller instead of the process; the next
    // enable sees it finished and starts a new one.
    try {
        HotCornerPoller poller;
        while (!run->stop.load()) {
            const HotCornerConfig config = shared->config.with_locked([](const HotCornerConfig& c) { return c; });
            // A sample that cannot be taken skips the tick and keeps the edge
            // state as it was.
            if (const std::optional<CursorSample> sample = shared->probe->sample()) {
                if (poller.tick(config, *sample)) shared->on_fire();
            }
            std::unique_lock lock(shared->wake_mutex);
            shared->wake.wait_for(lock, shared->period, [&] { return run->stop.load(); });
        }
    } catch (...) {
    }
    run->finished.store(true);
}

}  // namespace tolvarin::hot_corner
