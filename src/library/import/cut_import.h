#pragma once

#include <string_view>

#include "core/files/folder.h"

namespace tolvarin::import {

// Removes the recording folder `name` of the opened project folder when all
// it holds is what an import cut short leaves behind (its audio still under
// the importing name, and the encoder's file for finishing it): such a
// folder never became a recording. A folder holding anything else, or
// nothing at all, stays as it is, and so does a link under the name. The
// folder is opened below the project and emptied through the opened folder,
// and the folder itself removed from the project, so that nothing outside
// the project is touched whatever is swapped for a link meanwhile. True when
// the folder was removed.
bool remove_cut_import(const atomic::Folder& project, std::string_view name);

}  // namespace tolvarin::import
