#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The watched folder's subfolders, one per project: files dropped into one
// are imported into that project.
namespace tolvarin::watch {

// Where imported files are moved; never a project's subfolder.
inline constexpr std::string_view kImportedFolder = "Imported";

// When the watched folder is a real directory (not a symbolic link), creates
// a subfolder for every project that has none yet, names compared as project
// names are (ignoring letter case). "Imported" gets none. Every failure is
// ignored.
void ensure_project_folders(const std::filesystem::path& watch_dir, const std::vector<std::string>& projects);

// Makes the project's subfolder follow a rename: the old subfolder is renamed
// when it holds no audio files and nothing is in the way; otherwise a
// subfolder of the new name is created beside it, so files still waiting in
// the old one are imported under the old name. Every failure is ignored.
void rename_project_folder(const std::filesystem::path& watch_dir, std::string_view old_name,
                           std::string_view new_name);

}  // namespace tolvarin::watch
