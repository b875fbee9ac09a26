#pragma once

#include <filesystem>

#include "core/platform/opener.h"

namespace tolvarin::share::sheet {

// Linux desktops have no share sheet: the staged package is shown selected
// in the file manager, from where it can be dragged into any program.
// Reports nothing; a file manager that cannot be reached shows nothing.
void show(Opener& opener, const std::filesystem::path& file);

}  // namespace tolvarin::share::sheet
