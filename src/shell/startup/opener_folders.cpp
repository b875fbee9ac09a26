#include "shell/startup/opener_folders.h"

#include "library/share/export_target.h"
#include "library/share/staging_prune.h"

namespace tolvarin::shell {

std::vector<std::filesystem::path> opener_folders(const Settings& settings, const OpenerPlaces& places) {
    std::vector<std::filesystem::path> folders{places.app.config, places.app.data, settings.root};
    if (places.downloads) folders.push_back(*places.downloads);
    folders.push_back(places.cache / share::kStagingFolderName);
    // The same choice the mail draft and the export dialog make, so that
    // what they wrote can be shown.
    folders.push_back(share::export_folder(settings.export_dir, places.downloads, places.home, settings.root));
    if (settings.watch_dir) folders.push_back(*settings.watch_dir);
    return folders;
}

}  // namespace tolvarin::shell
