/*
 * Checks which files FolderFiles agrees to read inside a recording folder of a project. The test
 * lays out one readable file beside links, a folder and a named pipe, opens the project folder,
 * and reads by folder name, file name and size cap. The content comes back only for the regular
 * file within the cap; the other cases give an empty optional.
 */
#include "library/search/folder_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/files/unique_fd.h"
#include "support/temp_dir.h"

namespace tolvarin::search {
namespace {

namespace fs = std::filesystem;

// Reads refuse links anywhere below the project folder, files that are not
// regular and files over the cap, as the guarded read does.
TEST(FolderFiles, ReadsOnlyRegularFilesBelowTheProjectWithoutLinks) {
    tolvarin::test::TempDir dir;
    const fs::path project = dir / "Project";
    fs::create_directories(project / "20240131-0905");
    fs::create_directories(dir / "elsewhere");
    tolvarin::test::write_file(project / "20240131-0905" / "summary.md", "text");
    tolvarin::test::write_file(dir / "elsewhere" / "summary.md", "outside");
    fs::create_symlink(project / "20240131-0905" / "summary.md", project / "20240131-0905" / "linked.md");
    fs::create_symlink(dir / "elsewhere", project / "20240131-0906");
    fs::create_directories(project / "20240131-0905" / "folder.md");
    // Nothing opens this pipe for writing, so a plain blocking open for reading would hang the
    // test.
    ASSERT_EQ(::mkfifo((project / "20240131-0905" / "pipe.md").c_str(), 0600), 0);

    UniqueFd fd(::open(project.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    const auto files = [&](const std::string& folder) {
        // Takes the bare descriptor number, while fd keeps ownership and stays open until the test
        // ends.
        return FolderFiles{.project_fd = fd.get(), .folder = folder, .dir = (project / folder).native()};
    };
    struct Case {
        const char* name;
        std::string folder;
        std::string file;
        std::uint64_t cap;
        std::optional<std::string> content;
    };
    // The file holds 4 bytes, so a cap of 4 reads it and a cap of 3 refuses it without returning a
    // shortened text. The other cases use 100, so size is not what refuses them.
    const Case cases[] = {
        {"regular file", "20240131-0905", "summary.md", 4, "text"},
        {"over the cap", "20240131-0905", "summary.md", 3, std::nullopt},
        {"link to a file", "20240131-0905", "linked.md", 100, std::nullopt},
        {"folder that is a link", "20240131-0906", "summary.md", 100, std::nullopt},
        {"folder", "20240131-0905", "folder.md", 100, std::nullopt},
        {"named pipe, without waiting for a writer", "20240131-0905", "pipe.md", 100, std::nullopt},
        {"missing", "20240131-0905", "transcript.md", 100, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(files(c.folder).read(c.file, c.cap), c.content);
    }
}

}  // namespace
}  // namespace tolvarin::search
