/*
 * Checks how notice files are looked up, read and copied, using temporary folders filled by each
 * test. A list of folders ties the calls together: dirs() derives it from the resources folder,
 * find() searches it in order, and read_licenses() and copy_sbom() take it as their first
 * argument. A missing licence list is an ordinary empty answer, whereas a missing SBOM is an
 * error, so the tests tell the outer result apart from the value inside it.
 */
#include "core/notices/notice_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tolvarin::notices {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

TEST(NoticeDirs, TheNoticesFolderOfTheResourcesOrNone) {
    EXPECT_EQ(dirs(fs::path("/opt/tolvarin")), std::vector<fs::path>{"/opt/tolvarin/notices"});
    EXPECT_TRUE(dirs(std::nullopt).empty());
}

TEST(NoticeFind, FirstFolderWithARegularFile) {
    TempDir dir;
    for (const char* d : {"a", "b", "c"}) fs::create_directory(dir / d);
    fs::create_directory(dir / "a" / "licenses.json");  // a folder is no notice
    write_file(dir / "c" / "real.json", "{}");
    // A link to a regular file counts as a regular file, so b wins before the plain file in c is
    // reached.
    fs::create_symlink(dir / "c" / "real.json", dir / "b" / "licenses.json");
    write_file(dir / "c" / "licenses.json", "[]");
    // This link leads nowhere: the name exists in a, yet find() must answer nothing for it.
    fs::create_symlink(dir / "missing.json", dir / "a" / "sbom.spdx.json");

    const std::vector<fs::path> folders{dir / "a", dir / "b", dir / "c"};
    EXPECT_EQ(find(folders, "licenses.json"), dir / "b" / "licenses.json");
    EXPECT_EQ(find(folders, "sbom.spdx.json"), std::nullopt);
    EXPECT_EQ(find({}, "licenses.json"), std::nullopt);
}

TEST(ReadLicenses, TextOrNothingOrTheReadError) {
    TempDir dir;
    const std::vector<fs::path> folders{dir.path()};

    auto none = read_licenses(folders);
    // The outer value says that reading did not fail, the inner nullopt that there was nothing to
    // read. Both are checked, as an absent list must not turn into an error.
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, std::nullopt);
    auto no_folders = read_licenses({});
    ASSERT_TRUE(no_folders.has_value());
    EXPECT_EQ(*no_folders, std::nullopt);

    const std::string list = R"([{"name":"nlohmann_json","license":"MIT","text":"Gr\u00fc\u00dfe"}])";
    write_file(dir / "licenses.json", list);
    auto text = read_licenses(folders);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, list);

    // In UTF-8 the byte 0xE9 opens a three-byte sequence, but the text ends right after it, so the
    // read fails as InvalidData.
    write_file(dir / "licenses.json", "caf\xe9");
    auto invalid = read_licenses(folders);
    ASSERT_FALSE(invalid.has_value());
    EXPECT_EQ(invalid.error(), AppError::io(IoKind::InvalidData));

    if (::geteuid() != 0) {  // root reads whatever the permission bits say
        write_file(dir / "licenses.json", "[]");
        fs::permissions(dir / "licenses.json", fs::perms::none);
        auto denied = read_licenses(folders);
        ASSERT_FALSE(denied.has_value());
        EXPECT_EQ(denied.error(), AppError::io(IoKind::PermissionDenied));
    }
}

TEST(CopySbom, CopiesByteForByteOverAnExistingFile) {
    TempDir resources;
    TempDir out;
    fs::create_directory(resources / "notices");
    const std::vector<fs::path> folders = dirs(resources.path());

    auto missing = copy_sbom(folders, out / "sbom.json");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code(), "io_error");
    EXPECT_EQ(missing.error().message(), "this build has no SBOM");
    EXPECT_FALSE(fs::exists(out / "sbom.json"));
    EXPECT_EQ(copy_sbom({}, out / "sbom.json").error().message(), "this build has no SBOM");

    // The explicit length keeps the embedded NUL, where a plain C string would stop. It counts the
    // 29 bytes written out plus the literal's own terminator.
    const std::string sbom = std::string("{\"spdxVersion\":\"SPDX-2.3\"}\n\0\xff", 30);
    write_file(resources / "notices" / "sbom.spdx.json", sbom);
    // Longer than the 30 new bytes, so a copy that did not truncate would leave a tail of old
    // ones.
    write_file(out / "sbom.json", std::string(1000, 'o'));
    ASSERT_TRUE(copy_sbom(folders, out / "sbom.json").has_value());
    EXPECT_EQ(read_file(out / "sbom.json"), sbom);

    // The copy does not create the target's parent folder; its absence comes back as NotFound.
    auto into_missing_folder = copy_sbom(folders, out / "nowhere" / "sbom.json");
    ASSERT_FALSE(into_missing_folder.has_value());
    EXPECT_EQ(into_missing_folder.error(), AppError::io(IoKind::NotFound));
}

// A link or a second name of another file left under the chosen name in a
// shared folder: the SBOM takes the name, the other file stays as it was.
TEST(CopySbom, ReplacesWhatTheNameHoldsWithoutWritingThrough) {
    struct Case {
        const char* name;
        bool hard;
    };
    // A hard link shares its inode with notes.txt, so is_symlink() cannot reveal it; only the
    // unchanged notes show that the copy did not write in place.
    const Case cases[] = {{"a link", false}, {"a second name", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir resources;
        TempDir out;
        fs::create_directory(resources / "notices");
        write_file(resources / "notices" / "sbom.spdx.json", "{}\n");
        write_file(out / "notes.txt", "the user's own notes");
        if (c.hard) fs::create_hard_link(out / "notes.txt", out / "sbom.json");
        if (!c.hard) fs::create_symlink(out / "notes.txt", out / "sbom.json");

        ASSERT_TRUE(copy_sbom(dirs(resources.path()), out / "sbom.json").has_value());
        EXPECT_EQ(read_file(out / "notes.txt"), "the user's own notes");
        EXPECT_FALSE(fs::is_symlink(out / "sbom.json"));
        EXPECT_EQ(read_file(out / "sbom.json"), "{}\n");
    }
}

}  // namespace
}  // namespace tolvarin::notices
