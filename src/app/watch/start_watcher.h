#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "app/watch/watcher.h"
#include "core/platform/notice_shower.h"

namespace tolvarin::watch {

// Starts the watcher's thread at start-up, after the watched folders were
// synchronised: the Downloads folder of the user's user-dirs, the failed
// files kept in `data_folder`, every event shown as a desktop notice, and
// `offer` (the "import-offer" event to every window) called for new
// Downloads files. The thread ends with the core or with the handle.
std::unique_ptr<WatcherThread> start_watcher(std::weak_ptr<AppCore> core, const std::filesystem::path& data_folder,
                                             std::shared_ptr<NoticeShower> notices, OfferFn offer);

}  // namespace tolvarin::watch
