#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tolvarin::watch {

// Loose files of the watched folder go to this project.
inline constexpr std::string_view kInboxProject = "Inbox";

struct PendingFile {
    std::filesystem::path path;
    std::string project;

    friend bool operator==(const PendingFile&, const PendingFile&) = default;
};

// The audio files waiting in the watched folder with the project each goes
// to: the loose ones first (to "Inbox"), then those of each project folder,
// folders and files sorted by path. A project folder is a real directory
// named like a valid project, not "Imported" and not hidden.
std::vector<PendingFile> pending(const std::filesystem::path& watch_dir);

}  // namespace tolvarin::watch
