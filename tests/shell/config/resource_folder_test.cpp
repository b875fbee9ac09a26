/*
 * Checks which folder is picked for a program path as candidate folders appear one by one in a
 * temporary tree.
 */
#include "shell/config/resource_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace tolvarin::test {
namespace {

namespace fs = std::filesystem;

TEST(ResourceFolder, BuildTreeFirstThenInstalledShareThenNone) {
    TempDir dir;
    const fs::path program = dir / "bin" / "tolvarin";
    fs::create_directories(program.parent_path());
    EXPECT_EQ(shell::resource_folder_for(program), std::nullopt);
    fs::create_directories(dir / "share" / "tolvarin");
    EXPECT_EQ(shell::resource_folder_for(program), dir / "share" / "tolvarin");
    // The share folder still exists, so this step proves precedence; creating this one first would
    // hide the fallback.
    fs::create_directories(dir / "bin" / "resources");
    EXPECT_EQ(shell::resource_folder_for(program), dir / "bin" / "resources");
}

}  // namespace
}  // namespace tolvarin::test
