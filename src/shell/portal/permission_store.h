#pragma once

#include <string>

// The desktop portals' permission store, where a desktop keeps the answers
// its users gave to the portals' questions.
namespace tolvarin::portal {

// One stored answer: "yes", "no", or nothing stored (never asked, or the
// store cannot be read).
enum class StoredAnswer { Yes, No, Nothing };

struct PermissionEntry {
    std::string table;
    std::string id;
    // Programs that run outside a sandbox are known to the portals by the
    // empty id.
    std::string app_id;
};

// The screenshot permission GNOME's portal keeps after its question "Allow
// Applications to Take Screenshots?".
PermissionEntry screenshot_permission();

// Reads an answer from the store on the session bus at `bus_address` (empty:
// this process's session bus). The first word of the program's entry
// counts; an entry, table or store that is missing reads as nothing.
StoredAnswer read_permission(const std::string& bus_address, const PermissionEntry& entry);

// Removes this program's answer from the entry, so that the desktop asks
// again. False when nothing was removed.
bool forget_permission(const std::string& bus_address, const PermissionEntry& entry);

}  // namespace tolvarin::portal
