#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tolvarin::import {

// The importable files that picked paths stand for, each once, at its first
// place: a regular file with an importable extension as it is (a hidden one
// too, since the user picked it), and the audio files directly inside a
// folder, sorted by path. Symbolic links, sub-folders and anything that
// cannot be read are left out.
std::vector<std::filesystem::path> expand(const std::vector<std::string>& paths);

}  // namespace tolvarin::import
