/*
 * Runs the check-then-download pass on a background thread, over and over, until the object is
 * destroyed. start() creates the object first and then the thread, which works through a raw
 * pointer to it; the destructor sets stop_, wakes the thread and joins it, so that pointer does
 * not outlive the object. Between passes the thread sleeps in wait(), whose answer decides whether
 * the loop goes on.
 */
#include "ipc/updater/auto_update.h"

#include <cstdio>
#include <system_error>

#include "app/spawn.h"

namespace tolvarin::updater {

std::optional<ipc::UpdateStatus> auto_update_pass(Updates& updates) {
    Result<ipc::UpdateStatus> checked = updates.check();
    // check() answers the unchanged status when another check is running or a package is already
    // Ready, so the pass ends here without a second notice.
    if (!checked || checked->state != ipc::UpdateState::Available) return std::nullopt;
    Result<ipc::UpdateStatus> downloaded = updates.download();
    if (!downloaded || downloaded->state != ipc::UpdateState::Ready) return std::nullopt;
    return *downloaded;
}

std::string ready_title(const ipc::UpdateStatus& status) {
    return "Tolvarin " + status.version.value_or("") + " is ready";
}

AutoUpdater::AutoUpdater(std::shared_ptr<Updates> updates, AutoUpdateConfig config)
    : updates_(std::move(updates)), config_(std::move(config)) {}

Result<std::unique_ptr<AutoUpdater>> AutoUpdater::start(std::shared_ptr<Updates> updates, AutoUpdateConfig config) {
    std::unique_ptr<AutoUpdater> updater(new AutoUpdater(std::move(updates), std::move(config)));
    try {
        updater->thread_ = std::thread([raw = updater.get()] { raw->run(); });
    } catch (const std::system_error&) {
        return fail(spawn_failed());
    }
    return updater;
}

AutoUpdater::~AutoUpdater() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // Not joinable when start() could not create the thread and drops the half-made object.
    if (thread_.joinable()) thread_.join();
}

bool AutoUpdater::wait(std::chrono::milliseconds span) {
    std::unique_lock lock(mutex_);
    // The predicate is tested under the lock before sleeping, so a stop set earlier is not missed
    // and a spurious wake-up does not start a pass early.
    return !wake_.wait_for(lock, span, [this] { return stop_; });
}

void AutoUpdater::run() {
    if (!wait(config_.first_wait)) return;
    do {
        try {
            if (config_.enabled && config_.enabled()) {
                if (std::optional<ipc::UpdateStatus> ready = auto_update_pass(*updates_); ready && config_.notify) {
                    config_.notify(ready_title(*ready), std::string(kReadyText));
                }
            }
        } catch (...) {
            // A pass that threw leaves the state where it got to; the next
            // day tries again.
            std::fputs("automatic update pass failed\n", stderr);
        }
    } while (wait(config_.interval));
}

}  // namespace tolvarin::updater
