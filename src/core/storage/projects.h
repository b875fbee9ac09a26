#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"

// The projects of a library root: its real folders whose names pass the
// project-name rules. Names are compared ignoring letter case, so "inbox"
// typed by the user finds the folder "Inbox".
namespace tolvarin::storage {

// A project folder as the listing sorts it.
struct ProjectFolder {
    std::string name;
    // Creation time, else modification time, as time since the epoch.
    std::optional<std::chrono::nanoseconds> time;
};

// Newest first; folders without a time last; ties by lower-cased name,
// byte for byte. The sort is stable, so full ties keep their given order.
void sort_projects(std::vector<ProjectFolder>& folders);

// The project names of the root, newest first. A missing root has none.
// Symbolic links, files, names that are not UTF-8 or fail the rules and
// entries that cannot be read are left out.
Result<std::vector<std::string>> list_projects(const std::filesystem::path& root);

// The names of all root entries of any kind that match `name` ignoring
// letter case, in the file system's order; when none matches but root/name
// exists, just `name`. A missing root has none.
Result<std::vector<std::string>> matching_entries(const std::filesystem::path& root, std::string_view name);

// The folder name of the project that `name` denotes (the exact name when
// that folder exists, else the first matching folder), or ProjectNotFound.
Result<std::string> resolve_project(const std::filesystem::path& root, std::string_view name);

// Creates the project folder under the composed (NFC) form of the name. Any
// entry that matches the name refuses with ProjectExists.
Result<void> create_project(const std::filesystem::path& root, std::string_view name);

// Renames a project folder. `old_name` is an existing folder name as
// resolve_project answers it. A change of letter case alone is allowed; any
// other entry matching the new name refuses with ProjectExists. The folder
// takes the composed (NFC) form of the new name.
Result<void> rename_project(const std::filesystem::path& root, std::string_view old_name, std::string_view new_name);

}  // namespace tolvarin::storage
