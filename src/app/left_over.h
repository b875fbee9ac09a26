#pragma once

#include <filesystem>
#include <functional>
#include <vector>

namespace tolvarin {

// What a start finds left over in the recording folders of the library.
struct LeftOver {
    // The folders that still hold a partial file: the recordings that a
    // crash, a kill or a power cut ended.
    std::vector<std::filesystem::path> interrupted;
    // Whether folders of imports cut short were removed.
    bool cleared = false;
};

// Collects the interrupted recordings of the library `root` and removes, on
// the way, the folders that imports cut short left: they never became
// recordings, and the files they came from are imported again. Every
// project and recording folder is opened below the one before it without
// following a link, and looked into and emptied through the opened folder:
// a folder swapped for a link meanwhile sends no removal outside the
// library. `project_opened`, when given, runs with a project's path once it
// is opened and before it is looked into.
LeftOver look_over(const std::filesystem::path& root,
                   const std::function<void(const std::filesystem::path&)>& project_opened = {});

}  // namespace tolvarin
