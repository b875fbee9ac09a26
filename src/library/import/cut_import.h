#pragma once

#include <filesystem>

namespace tolvarin::import {

// Removes the recording folder `folder` when all it holds is what an import
// cut short leaves behind (its audio still under the importing name, and the
// encoder's file for finishing it): such a folder never became a recording.
// A folder holding anything else, or nothing at all, stays as it is. True
// when the folder was removed.
bool remove_cut_import(const std::filesystem::path& folder);

}  // namespace tolvarin::import
