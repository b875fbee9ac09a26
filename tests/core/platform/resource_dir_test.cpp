/*
 * Checks how the resource folder is found from an executable's path. A temporary tree holds build,
 * installed and incomplete layouts, and each case compares the answer with the folder expected or
 * with none. The last test ties the call without an argument to the one that takes a path.
 */
#include "core/platform/resource_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/temp_dir.h"

namespace tolvarin::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(ResourceDir, BesideTheExecutableThenTheInstallPrefix) {
    TempDir dir;
    fs::create_directories(dir / "build" / "notices");
    fs::create_directories(dir / "usr" / "bin");
    fs::create_directories(dir / "usr" / "share" / "tolvarin" / "notices");
    fs::create_directories(dir / "opt" / "bin" / "notices");
    fs::create_directories(dir / "opt" / "share" / "tolvarin");
    fs::create_directories(dir / "bare" / "bin");
    // This folder has share/tolvarin, but its program is not in a bin folder, so finding
    // share/tolvarin next to the program must not count.
    fs::create_directories(dir / "tools" / "share" / "tolvarin");

    struct Case {
        const char* name;
        fs::path executable;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"build tree with notices", dir / "build" / "tolvarin", dir / "build"},
        {"installed under a prefix", dir / "usr" / "bin" / "tolvarin", dir / "usr" / "share" / "tolvarin"},
        {"notices beside the executable win", dir / "opt" / "bin" / "tolvarin", dir / "opt" / "bin"},
        {"prefix without resources", dir / "bare" / "bin" / "tolvarin", std::nullopt},
        {"not in a bin folder", dir / "tools" / "tolvarin", std::nullopt},
        {"no folder at all", "tolvarin", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resource_dir_for(c.executable), c.expected);
    }
}

TEST(ResourceDir, ThisProcessIsLocatedThroughItsExecutable) {
    // The link leads to the running binary, so both calls start from the same path.
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(resource_dir(), resource_dir_for(exe));
}

}  // namespace
}  // namespace tolvarin::platform
