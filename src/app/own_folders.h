#pragma once

#include "core/platform/app_folders.h"
#include "core/platform/password_database.h"
#include "core/storage/library_root.h"

namespace tolvarin {

// This process's home and temporary folders and the system's accounts,
// which the rules for the library root and the watched folder keep apart;
// read afresh at every use.
inline storage::OwnFolders own_folders() {
    return storage::OwnFolders{platform::find_home_folder(), platform::find_temp_folder(),
                               platform::read_user_accounts()};
}

}  // namespace tolvarin
