#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/error/result.h"
#include "ipc/updater/updates.h"

namespace tolvarin::updater {

// One automatic pass: a check, then a download when it found a newer
// version. The status when this pass itself downloaded a package that is now
// ready; nothing otherwise (the states reached have been sent already).
std::optional<ipc::UpdateStatus> auto_update_pass(Updates& updates);

// The title and text of the notice that a package is ready.
std::string ready_title(const ipc::UpdateStatus& status);
inline constexpr std::string_view kReadyText = "It installs when you quit Tolvarin, or now from Settings › About.";

struct AutoUpdateConfig {
    std::chrono::milliseconds first_wait = std::chrono::seconds(60);
    std::chrono::milliseconds interval = std::chrono::hours(24);
    // Read anew before each pass: a change takes effect at the next wake-up.
    std::function<bool()> enabled;
    // A desktop notice (title, text); its failures are the shower's own.
    std::function<void(const std::string&, const std::string&)> notify;
};

// The daily update pass on a thread of its own: first after a minute, then
// a day after each pass ended, while automatic updates are on. Stopped and
// joined when the object goes, without waiting out the day; a pass waiting
// on the network ends with it only once the updates are cancelled, which
// the program's end does first.
class AutoUpdater {
public:
    // The thread runs at once; "failed to spawn thread" when it cannot start.
    static Result<std::unique_ptr<AutoUpdater>> start(std::shared_ptr<Updates> updates, AutoUpdateConfig config);
    ~AutoUpdater();
    AutoUpdater(const AutoUpdater&) = delete;
    AutoUpdater& operator=(const AutoUpdater&) = delete;

private:
    AutoUpdater(std::shared_ptr<Updates> updates, AutoUpdateConfig config);
    void run();
    // False when stopped during the wait.
    bool wait(std::chrono::milliseconds span);

    std::shared_ptr<Updates> updates_;
    AutoUpdateConfig config_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;  // guarded by mutex_
    std::thread thread_;
};

}  // namespace tolvarin::updater
