/*
 * Scans the watched folder and Downloads in passes, with inotify bringing a pass forward. The
 * thread's run loop asks Watcher for its folders, lets FolderWatches follow them, waits, then
 * calls tick; tick reads the settings afresh, imports settled files, offers new downloads and
 * drops records of files that are gone. Watcher's maps have no lock, since the loop's thread alone
 * uses them once it runs; the handle and that thread share the stop flag and the eventfd.
 */
#include "app/watch/watcher.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "app/app_core.h"
#include "core/files/folder.h"
#include "core/text/unicode.h"
#include "library/import/default_title.h"
#include "library/import/probe.h"
#include "library/watch/audio_files.h"
#include "library/watch/move_imported.h"
#include "library/watch/pending.h"

namespace tolvarin::watch {

namespace fs = std::filesystem;

namespace {

// The watched folder this pass may work in: set, on, a real folder and still
// allowed by the folder rules.
std::optional<fs::path> watched_folder(const Settings& settings) {
    if (!settings.watch_on) return std::nullopt;
    std::optional<fs::path> dir = AppCore::usable_watch_dir(settings);
    if (!dir || !atomic::Folder::is_real(*dir)) return std::nullopt;
    return dir;
}

bool exists_following(const fs::path& path) {
    std::error_code ec;
    (void)fs::status(path, ec);
    return !ec;
}

}  // namespace

Watcher::Watcher(std::weak_ptr<AppCore> core, std::optional<fs::path> downloads, NotifyFn notify, OfferFn offer,
                 std::optional<fs::path> failed_file, std::chrono::milliseconds settle_gap, SteadyNow now)
    : core_(std::move(core)),
      downloads_(std::move(downloads)),
      notify_(std::move(notify)),
      offer_(std::move(offer)),
      settle_gap_(settle_gap),
      now_(std::move(now)),
      failed_(std::move(failed_file)) {}

// Compares the file's signature with the one kept in seen_ and starts the clock again whenever it
// differs. With a gap of 3 s, a file first seen at 0 s and unchanged gives false at 0.2 s and true
// at 3 s; a write noticed at 2 s moves that to 5 s. An empty file stays unsettled however long it
// waits.
bool Watcher::settled(const fs::path& path) {
    const std::optional<Signature> now = signature(path);
    if (!now) {
        seen_.erase(path);
        return false;
    }
    if (failed_.holds(path, *now)) return false;
    const auto t = now_();
    auto it = seen_.find(path);
    if (it == seen_.end() || !(it->second.signature == *now)) {
        seen_.insert_or_assign(path, Seen{*now, t});
        return false;
    }
    // Passes brought forward by changes must not shorten the wait.
    return now->size != 0 && t - it->second.since >= settle_gap_;
}

std::vector<fs::path> Watcher::folders() const {
    std::vector<fs::path> out;
    const std::shared_ptr<AppCore> core = core_.lock();
    if (!core) return out;
    const Settings settings = core->settings();
    if (const std::optional<fs::path> dir = watched_folder(settings)) {
        out.push_back(*dir);
        std::error_code ec;
        for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (atomic::Folder::is_real(it->path())) out.push_back(it->path());
        }
    }
    if (settings.offer_downloads && downloads_ && atomic::Folder::is_real(*downloads_)) out.push_back(*downloads_);
    return out;
}

bool Watcher::tick() {
    const std::shared_ptr<AppCore> core = core_.lock();
    if (!core) return false;
    const Settings settings = core->settings();
    if (const std::optional<fs::path> dir = watched_folder(settings)) {
        watch_folder(*core, *dir, settings.watch_kind, settings.language);
    }
    offer_downloads(*core, settings.offer_downloads);
    forget_gone();
    return true;
}

void Watcher::watch_folder(AppCore& core, const fs::path& dir, RecordingType kind, const std::string& language) {
    for (const PendingFile& file : pending(dir)) {
        if (!settled(file.path)) continue;
        const std::string name = import::file_name_text(file.path);
        notify_(Importing{name, file.project});
        import::ImportRequest request{file.project, kind, language,
                                      {import::ImportItem{file.path.string(),
                                                          import::default_title(import::stem_text(file.path)), ""}}};
        // The request has one item, so a non-empty failed list is about this file. An import can
        // fail as a whole, for its item, or in the move afterwards; all three go through failed,
        // which records the signature that settled then turns away.
        auto outcome = core.import_recordings(request, import::ImportSource::Watch);
        if (!outcome) {
            failed(file.path, name, outcome.error().message());
        } else if (!outcome->failed.empty()) {
            failed(file.path, name, outcome->failed.front().message);
        } else if (auto moved = move_imported(dir, outcome->project, file.path); !moved) {
            // Left where it is, the file would be imported again at every
            // start; it waits until it changes, and the user is told.
            failed(file.path, name, moved.error().message());
        }
    }
}

void Watcher::failed(const fs::path& path, const std::string& file, const std::string& message) {
    // A file that has vanished has no signature to remember, but the user is still told.
    if (auto now = signature(path)) failed_.remember(path, *now);
    notify_(Failed{file, message});
}

void Watcher::offer_downloads(AppCore& core, bool enabled) {
    if (!enabled) {
        // Dropping the baseline means that switching the offer back on treats whatever is in
        // Downloads by then as known.
        known_downloads_.reset();
        return;
    }
    if (!downloads_) return;
    const std::vector<fs::path> files = audio_files(*downloads_);
    // The first pass records what is already there and offers none of it.
    if (!known_downloads_) {
        known_downloads_.emplace(files.begin(), files.end());
        return;
    }
    std::vector<std::string> paths;
    std::vector<std::string> names;
    for (const fs::path& path : files) {
        // An unsettled file stays out of the known set, so later passes look at it again until it
        // settles.
        if (known_downloads_->contains(path) || !settled(path)) continue;
        known_downloads_->insert(path);
        paths.push_back(path.string());
        names.push_back(import::file_name_text(path));
    }
    if (paths.empty()) return;
    core.offer_import(paths);
    offer_();
    notify_(Waiting{std::move(names)});
}

void Watcher::forget_gone() {
    std::erase_if(seen_, [](const auto& entry) { return !exists_following(entry.first); });
    failed_.forget_gone();
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// The inotify watches of the thread, kept in step with the watcher's folders.
class FolderWatches {
public:
    explicit FolderWatches(int fd) : fd_(fd) {}

    // The erase on wanted does two jobs: it tells whether a watched folder is still wanted and
    // strikes it from the set, leaving just the new ones to add. Watching A and B and asked for B
    // and C, it removes A, keeps B and adds C.
    void follow(const std::vector<fs::path>& folders) {
        if (fd_ < 0) return;
        std::set<fs::path> wanted(folders.begin(), folders.end());
        for (auto it = by_wd_.begin(); it != by_wd_.end();) {
            if (wanted.erase(it->second) != 0) {
                ++it;
                continue;
            }
            ::inotify_rm_watch(fd_, it->first);
            it = by_wd_.erase(it);
        }
        constexpr std::uint32_t kMask = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB;
        for (const fs::path& dir : wanted) {
            const int wd = ::inotify_add_watch(fd_, dir.c_str(), kMask);
            if (wd >= 0) by_wd_[wd] = dir;
        }
    }

    // Reads every pending event; a folder that went is followed again once
    // it is back.
    void drain() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) return;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // The kernel sends IN_IGNORED when a watch ends, such as when its folder is
                // deleted; erasing the entry lets follow add it anew.
                if ((event->mask & IN_IGNORED) != 0) by_wd_.erase(event->wd);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int fd_;
    std::map<int, fs::path> by_wd_;
};

// Rounds up so that 0.4 ms left waits 1 ms rather than spinning on 0; 3 s left gives 500 and a
// time already past gives 0.
int poll_ms(SteadyClock::duration left) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::clamp<std::int64_t>(ms, 0, 500));
}

}  // namespace

// The thread member is declared last, so the descriptors and the stop flag exist before run starts
// reading them.
WatcherThread::WatcherThread(Watcher watcher, std::chrono::milliseconds period, std::function<void()> on_pass)
    : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      stop_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      thread_([this, watcher = std::move(watcher), period, on_pass = std::move(on_pass)]() mutable {
          run(watcher, period, on_pass);
      }) {}

void WatcherThread::run(Watcher& watcher, std::chrono::milliseconds period, const std::function<void()>& on_pass) {
    FolderWatches watches(inotify_.get());
    auto last = SteadyClock::now();
    while (!stopping_) {
        try {
            watches.follow(watcher.folders());
        } catch (...) {
            // Without its watches the thread still passes every period.
        }
        auto due = last + period;
        while (!stopping_ && SteadyClock::now() < due) {
            // poll skips a negative descriptor, so either one may be missing.
            pollfd fds[2] = {{stop_.get(), POLLIN, 0}, {inotify_.get(), POLLIN, 0}};
            // The cap keeps the stop flag read even without an eventfd.
            const int n = ::poll(fds, 2, poll_ms(due - SteadyClock::now()));
            if (n < 0 && errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (n > 0 && (fds[1].revents & POLLIN) != 0) {
                watches.drain();
                // Brings the pass forward, never back: with last at 10 s and a 3 s period, a
                // change at 10.05 s makes it due at 10.2 s, and one at 11 s makes it due at once.
                due = std::min(due, std::max(SteadyClock::now(), last + kEventPassGap));
            }
        }
        if (stopping_) return;
        try {
            if (on_pass) on_pass();
            if (!watcher.tick()) return;
        } catch (...) {
            // A pass that threw leaves the next one to try again.
        }
        // Counted from the end of the pass, so a long import does not make the next one due at
        // once.
        last = SteadyClock::now();
    }
}

WatcherThread::~WatcherThread() {
    // Set before the eventfd write, so the woken thread finds it true; a pass under way still
    // finishes before join returns.
    stopping_ = true;
    if (stop_) {
        const std::uint64_t one = 1;
        (void)!::write(stop_.get(), &one, sizeof one);
    }
    thread_.join();
}

}  // namespace tolvarin::watch
