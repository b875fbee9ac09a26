/*
 * Assembles a Watcher from the Downloads lookup, the failure list's path and a callback that turns
 * events into notices, then hands it to the thread that runs it.
 */
#include "app/watch/start_watcher.h"

#include "core/platform/app_folders.h"

namespace tolvarin::watch {

std::unique_ptr<WatcherThread> start_watcher(std::weak_ptr<AppCore> core, const std::filesystem::path& data_folder,
                                             std::shared_ptr<NoticeShower> notices, OfferFn offer) {
    // The lambda shares ownership, so the shower lives as long as the watcher's callback.
    NotifyFn notify = [notices = std::move(notices)](const WatchEvent& event) {
        const notify::Notice n = notice(event);
        notices->show(n.title, n.body);
    };
    Watcher watcher(std::move(core), platform::find_downloads_folder(), std::move(notify), std::move(offer),
                    data_folder / kFailedFilesName, kPassPeriod);
    return std::make_unique<WatcherThread>(std::move(watcher));
}

}  // namespace tolvarin::watch
