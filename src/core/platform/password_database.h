#pragma once

#include <vector>

#include "core/storage/library_root.h"

namespace tolvarin::platform {

// The accounts of this system as the password database lists them, each
// with its name and home folder, and this process's own account, which a
// directory service that lists none of its accounts still answers. Read
// afresh at every call.
std::vector<storage::UserAccount> read_user_accounts();

}  // namespace tolvarin::platform
