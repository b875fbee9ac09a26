#pragma once

#include <chrono>
#include <filesystem>
#include <vector>

namespace tolvarin::platform {

// Removes the files at `paths` in a process of its own that outlives this
// one, for an end of the program that cannot wait on a folder: a folder
// that holds a removal (behind a write it does not answer) holds only that
// process, and the file goes as soon as the folder answers, whenever the
// program itself ended. The process holds none of our descriptors, ends its
// session ties and ignores the signals of a terminal. Waits up to `wait`
// for the removals; true when they are all done.
bool remove_outliving(const std::vector<std::filesystem::path>& paths, std::chrono::milliseconds wait);

}  // namespace tolvarin::platform
