#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "app/watch/failed_files.h"
#include "app/watch/watch_event.h"
#include "library/watch/signature.h"

namespace tolvarin {
class AppCore;
}

namespace tolvarin::watch {

// One pass every three seconds: a file is taken on the second pass that
// finds it unchanged.
inline constexpr std::chrono::seconds kPassPeriod{3};
// The file in the app's data folder that keeps the failed files.
inline constexpr std::string_view kFailedFilesName = "watch-failures.json";

using NotifyFn = std::function<void(const WatchEvent&)>;
using OfferFn = std::function<void()>;

// Imports settled audio files of the watched folder into the project of
// their subfolder, moves each into "Imported", and offers new audio files
// of the Downloads folder. Owned by one thread; holds the core only weakly.
class Watcher {
public:
    Watcher(std::weak_ptr<AppCore> core, std::optional<std::filesystem::path> downloads, NotifyFn notify,
            OfferFn offer, std::optional<std::filesystem::path> failed_file);

    // One pass; false, doing nothing, once the core is gone.
    bool tick();
    // True when the file is unchanged since the previous look and not
    // empty, and its import did not fail in this very version.
    bool settled(const std::filesystem::path& path);

private:
    void watch_folder(AppCore& core, const std::filesystem::path& dir, RecordingType kind,
                      const std::string& language);
    void offer_downloads(AppCore& core, bool enabled);
    void failed(const std::filesystem::path& path, const std::string& file, const std::string& message);
    void forget_gone();

    std::weak_ptr<AppCore> core_;
    std::optional<std::filesystem::path> downloads_;
    NotifyFn notify_;
    OfferFn offer_;
    std::map<std::filesystem::path, Signature> seen_;
    FailedFiles failed_;
    std::optional<std::set<std::filesystem::path>> known_downloads_;
};

// The watcher's thread: a pass every period until the core is gone or the
// handle goes. Destroying the handle stops the thread and waits for it.
class WatcherThread {
public:
    WatcherThread(Watcher watcher, std::chrono::milliseconds period = kPassPeriod);
    ~WatcherThread();
    WatcherThread(const WatcherThread&) = delete;
    WatcherThread& operator=(const WatcherThread&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace tolvarin::watch
