#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "app/watch/failed_files.h"
#include "app/watch/watch_event.h"
#include "core/files/unique_fd.h"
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
using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;
// A pass soon after a change in a watched folder, but no closer to the
// previous pass than this: a copy under way sends a stream of changes.
inline constexpr std::chrono::milliseconds kEventPassGap{200};

// Imports settled audio files of the watched folder into the project of
// their subfolder, moves each into "Imported", and offers new audio files
// of the Downloads folder. Owned by one thread; holds the core only weakly.
class Watcher {
public:
    // A file counts as settled only once it has been seen unchanged for at
    // least `settle_gap` (the pass period in production), however often
    // passes run in between.
    Watcher(std::weak_ptr<AppCore> core, std::optional<std::filesystem::path> downloads, NotifyFn notify,
            OfferFn offer, std::optional<std::filesystem::path> failed_file,
            std::chrono::milliseconds settle_gap = {}, SteadyNow now = std::chrono::steady_clock::now);

    // One pass; false, doing nothing, once the core is gone.
    bool tick();
    // True when the file is unchanged since the previous look and not
    // empty, and its import did not fail in this very version.
    bool settled(const std::filesystem::path& path);
    // The folders whose changes should bring the next pass forward: the
    // watched folder and its project folders, and Downloads when offered.
    std::vector<std::filesystem::path> folders() const;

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
    struct Seen {
        Signature signature;
        std::chrono::steady_clock::time_point since;
    };
    std::chrono::milliseconds settle_gap_;
    SteadyNow now_;
    std::map<std::filesystem::path, Seen> seen_;
    FailedFiles failed_;
    std::optional<std::set<std::filesystem::path>> known_downloads_;
};

// The watcher's thread: a pass every period until the core is gone or the
// handle goes, and one soon after a change inotify reports in the watcher's
// folders. Destroying the handle stops the thread and waits for it.
class WatcherThread {
public:
    // `on_pass` runs before every pass, on the watcher's thread.
    WatcherThread(Watcher watcher, std::chrono::milliseconds period = kPassPeriod,
                  std::function<void()> on_pass = {});
    ~WatcherThread();
    WatcherThread(const WatcherThread&) = delete;
    WatcherThread& operator=(const WatcherThread&) = delete;

private:
    void run(Watcher& watcher, std::chrono::milliseconds period, const std::function<void()>& on_pass);

    UniqueFd inotify_;
    UniqueFd stop_;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

}  // namespace tolvarin::watch
