#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "core/platform/app_folders.h"
#include "core/settings/settings.h"

namespace tolvarin::shell {

// The folders of this computer that the opener's folder list is built from,
// besides the settings. They do not change while the program runs.
struct OpenerPlaces {
    platform::AppFolders app;                       // configuration and data
    std::filesystem::path cache;                    // the application's cache folder
    std::optional<std::filesystem::path> downloads;  // the user's Downloads, when known
    std::optional<std::filesystem::path> home;       // the home folder, when known
};

// The folders whose content the desktop's opener may open or reveal, from
// the settings as they are now: the configuration and data folders, the
// library root, Downloads, the share sheet's staging folder, the export
// folder (where mail drafts leave their package and exports start) and the
// watched import folder when one is set. Folders that do not exist are
// listed all the same; the open policy skips what it cannot resolve.
std::vector<std::filesystem::path> opener_folders(const Settings& settings, const OpenerPlaces& places);

}  // namespace tolvarin::shell
