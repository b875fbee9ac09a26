#include "app/watch/watcher.h"

#include <system_error>

#include "app/app_core.h"
#include "core/text/unicode.h"
#include "library/import/default_title.h"
#include "library/import/probe.h"
#include "library/watch/audio_files.h"
#include "library/watch/move_imported.h"
#include "library/watch/pending.h"

namespace tolvarin::watch {

namespace fs = std::filesystem;

namespace {

bool real_directory(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

bool exists_following(const fs::path& path) {
    std::error_code ec;
    (void)fs::status(path, ec);
    return !ec;
}

}  // namespace

Watcher::Watcher(std::weak_ptr<AppCore> core, std::optional<fs::path> downloads, NotifyFn notify, OfferFn offer,
                 std::optional<fs::path> failed_file)
    : core_(std::move(core)),
      downloads_(std::move(downloads)),
      notify_(std::move(notify)),
      offer_(std::move(offer)),
      failed_(std::move(failed_file)) {}

bool Watcher::settled(const fs::path& path) {
    const std::optional<Signature> now = signature(path);
    if (!now) {
        seen_.erase(path);
        return false;
    }
    if (failed_.holds(path, *now)) return false;
    auto it = seen_.find(path);
    const bool unchanged = it != seen_.end() && it->second == *now && now->size != 0;
    seen_[path] = *now;
    return unchanged;
}

bool Watcher::tick() {
    const std::shared_ptr<AppCore> core = core_.lock();
    if (!core) return false;
    const Settings settings = core->settings();
    if (settings.watch_dir && settings.watch_on && real_directory(*settings.watch_dir)) {
        watch_folder(*core, *settings.watch_dir, settings.watch_kind, settings.language);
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
    if (auto now = signature(path)) failed_.remember(path, *now);
    notify_(Failed{file, message});
}

void Watcher::offer_downloads(AppCore& core, bool enabled) {
    if (!enabled) {
        known_downloads_.reset();
        return;
    }
    if (!downloads_) return;
    const std::vector<fs::path> files = audio_files(*downloads_);
    if (!known_downloads_) {
        known_downloads_.emplace(files.begin(), files.end());
        return;
    }
    std::vector<std::string> paths;
    std::vector<std::string> names;
    for (const fs::path& path : files) {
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

WatcherThread::WatcherThread(Watcher watcher, std::chrono::milliseconds period)
    : thread_([this, watcher = std::move(watcher), period]() mutable {
          for (;;) {
              {
                  std::unique_lock lock(mutex_);
                  if (wake_.wait_for(lock, period, [this] { return stop_; })) return;
              }
              try {
                  if (!watcher.tick()) return;
              } catch (...) {
                  // A pass that threw leaves the next one to try again.
              }
          }
      }) {}

WatcherThread::~WatcherThread() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

}  // namespace tolvarin::watch
