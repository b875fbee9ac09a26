/*
 * Checks the JSON side file in which a recording folder keeps its screenshots. Appending reads the
 * present list, puts the new entry in offset order and writes the file anew; listing then narrows
 * the entries to pictures that really lie in the folder. A file that is broken as a whole reads as
 * an empty list, while an entry with an invalid name is dropped alone. The append tests mostly
 * look at the outcome through read, and go to the raw bytes where read would hide a difference.
 */
#include "recording/screenshots/screenshot_list.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tolvarin::screenshots {
namespace {

namespace fs = std::filesystem;
using Shots = std::vector<Shot>;

TEST(ReadScreenshots, Table) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> setup;
        Shots expected;
    };
    const auto side = [](const fs::path& f) { return f / "screenshots.json"; };
    // Two kinds of fault are told apart here. A wrong shape anywhere, such as a missing key, a
    // repeated key or an offset that isn't a whole number from zero up, empties the entire result.
    // A well-formed entry with an unacceptable name costs only itself.
    const Case cases[] = {
        {"missing", [](const fs::path&) {}, {}},
        {"entries in the file's order",
         [&](const fs::path& f) {
             // The later offset stands first and stays first: reading does not sort, so the order
             // has to be right when the file is written.
             test::write_file(side(f), R"([{"file":"shot-00m09s.png","offsetMs":9000},)"
                                       R"({"file":"shot-00m02s.png","offsetMs":2000}])");
         },
         {{"shot-00m09s.png", 9000}, {"shot-00m02s.png", 2000}}},
        {"unknown keys ignored",
         [&](const fs::path& f) {
             test::write_file(side(f), R"([{"offsetMs":1000,"note":"x","file":"shot-00m01s.png"}])");
         },
         {{"shot-00m01s.png", 1000}}},
        {"invalid names dropped, the rest stay",
         [&](const fs::path& f) {
             // The first name would lead out of the folder if joined to it, and the last fails on
             // its capital S. The valid entry between them survives.
             test::write_file(side(f), R"([{"file":"../../etc/passwd","offsetMs":1},)"
                                       R"({"file":"shot-00m01s.png","offsetMs":1000},)"
                                       R"({"file":"Shot-00m02s.png","offsetMs":2000}])");
         },
         {{"shot-00m01s.png", 1000}}},
        {"not JSON", [&](const fs::path& f) { test::write_file(side(f), "[{"); }, {}},
        {"not an array", [&](const fs::path& f) { test::write_file(side(f), R"({"file":"shot-.png"})"); }, {}},
        {"entry without offset",
         [&](const fs::path& f) {
             // The first entry is complete, yet it is lost with the second.
             test::write_file(side(f), R"([{"file":"shot-00m01s.png","offsetMs":1000},{"file":"shot-.png"}])");
         },
         {}},
        {"key given twice",
         [&](const fs::path& f) {
             // Both values are the same, so only the repetition of the key can be the reason for
             // the empty result.
             test::write_file(side(f), R"([{"file":"shot-.png","file":"shot-.png","offsetMs":1}])");
         },
         {}},
        {"negative offset",
         [&](const fs::path& f) { test::write_file(side(f), R"([{"file":"shot-.png","offsetMs":-1}])"); }, {}},
        {"fractional offset",
         [&](const fs::path& f) { test::write_file(side(f), R"([{"file":"shot-.png","offsetMs":1.5}])"); }, {}},
        {"file not a string",
         [&](const fs::path& f) { test::write_file(side(f), R"([{"file":7,"offsetMs":1}])"); }, {}},
        {"symbolic link",
         [&](const fs::path& f) {
             // The target holds a valid list, so an empty result shows that the link was not
             // followed.
             test::write_file(f / "real.json", R"([{"file":"shot-.png","offsetMs":1}])");
             fs::create_symlink(f / "real.json", side(f));
         },
         {}},
        {"folder", [&](const fs::path& f) { fs::create_directory(side(f)); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a folder of its own, so that a side file from one setup can't reach the
        // next.
        test::TempDir dir;
        c.setup(dir.path());
        EXPECT_EQ(read(dir.path()), c.expected);
    }
}

TEST(AppendScreenshot, KeepsOffsetOrderWithNewEntriesAfterEqualOnes) {
    test::TempDir dir;
    ASSERT_TRUE(append(dir.path(), {"shot-00m05s.png", 5000}).has_value());
    ASSERT_TRUE(append(dir.path(), {"shot-00m09s.png", 9000}).has_value());
    // This entry ties with the first at 5000 and must land behind it but ahead of 9000, so equal
    // offsets keep the order in which they were added.
    ASSERT_TRUE(append(dir.path(), {"shot-00m05s-2.png", 5000}).has_value());
    ASSERT_TRUE(append(dir.path(), {"shot-00m01s.png", 1000}).has_value());
    EXPECT_EQ(read(dir.path()), (Shots{{"shot-00m01s.png", 1000},
                                       {"shot-00m05s.png", 5000},
                                       {"shot-00m05s-2.png", 5000},
                                       {"shot-00m09s.png", 9000}}));
}

TEST(AppendScreenshot, WritesTheFileForm) {
    test::TempDir dir;
    ASSERT_TRUE(append(dir.path(), {"shot-00m05s.png", 5000}).has_value());
    ASSERT_TRUE(append(dir.path(), {"shot-1h00m00s.png", 3'600'000}).has_value());
    // The exact form is part of the check: two spaces of indent, the name before the offset, and
    // no newline after the closing bracket.
    EXPECT_EQ(test::read_file(dir / "screenshots.json"),
              "[\n"
              "  {\n"
              "    \"file\": \"shot-00m05s.png\",\n"
              "    \"offsetMs\": 5000\n"
              "  },\n"
              "  {\n"
              "    \"file\": \"shot-1h00m00s.png\",\n"
              "    \"offsetMs\": 3600000\n"
              "  }\n"
              "]");
    // The side file must be the only thing in the folder, so a write may leave no temporary file
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AppendScreenshot, ReplacesAnUnreadableFileAndDropsInvalidNames) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> setup;
        Shots expected;
    };
    // Appending starts from what read accepts. Garbage or a link therefore counts as an empty list
    // and only the new entry remains, while in the last case the valid entry at 4000 is kept and
    // the new one at 3000 goes before it.
    const Case cases[] = {
        {"not JSON", [](const fs::path& f) { test::write_file(f / "screenshots.json", "garbage"); },
         {{"shot-00m03s.png", 3000}}},
        {"symbolic link",
         [](const fs::path& f) {
             test::write_file(f / "real.json", R"([{"file":"shot-.png","offsetMs":1}])");
             fs::create_symlink(f / "real.json", f / "screenshots.json");
         },
         {{"shot-00m03s.png", 3000}}},
        {"invalid name",
         [](const fs::path& f) {
             test::write_file(f / "screenshots.json",
                              R"([{"file":"bad name.png","offsetMs":1},{"file":"shot-00m04s.png","offsetMs":4000}])");
         },
         {{"shot-00m03s.png", 3000}, {"shot-00m04s.png", 4000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        c.setup(dir.path());
        ASSERT_TRUE(append(dir.path(), {"shot-00m03s.png", 3000}).has_value());
        // The path must now hold a file of its own and no longer a link to real.json.
        EXPECT_FALSE(fs::is_symlink(dir / "screenshots.json"));
        EXPECT_EQ(read(dir.path()), c.expected);
        // read drops invalid names anyway, so only the raw text can show that the entry is gone
        // from the disk as well.
        EXPECT_EQ(test::read_file(dir / "screenshots.json").find("bad name"), std::string::npos);
    }
}

TEST(AppendScreenshot, FolderThatIsALinkIsRefused) {
    test::TempDir dir;
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "rec");
    // The folder behind the link exists and is an ordinary one, so the link itself is the only
    // ground for the refusal.
    auto r = append(dir / "rec", {"shot-.png", 0});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), AppError::io("symlink"));
}

TEST(ListScreenshots, OnlyImagesThatAreRegularFiles) {
    test::TempDir dir;
    const fs::path f = dir.path();
    // Four valid entries, each with a different state on disk: a regular file, nothing, a link to
    // a good picture, and a folder. Only the first may be listed.
    test::write_file(f / "screenshots.json", R"([{"file":"shot-00m01s.png","offsetMs":1000},)"
                                             R"({"file":"shot-00m02s.png","offsetMs":2000},)"
                                             R"({"file":"shot-00m03s.png","offsetMs":3000},)"
                                             R"({"file":"shot-00m04s.png","offsetMs":4000}])");
    // The content is not a real image; listing goes by the kind of file and does not decode it.
    test::write_file(f / "shot-00m01s.png", "png");
    // 00m02s was deleted.
    fs::create_symlink(f / "shot-00m01s.png", f / "shot-00m03s.png");
    // Something does exist under this name, so a plain check for existence would let it through.
    fs::create_directory(f / "shot-00m04s.png");
    EXPECT_EQ(list(f), (std::vector<ScreenshotEntry>{{"shot-00m01s.png", 1000, f / "shot-00m01s.png"}}));
}

TEST(ScreenshotSideFile, MatchesTheGoldenFileByteForByte) {
    test::TempDir dir;
    // The later offset is appended first, so the second call has to put its entry in front before
    // the bytes can be compared.
    ASSERT_TRUE(append(dir.path(), {"shot-00-01-30.png", 90000}).has_value());
    ASSERT_TRUE(append(dir.path(), {"shot-00-00-03.png", 3000}).has_value());
    EXPECT_EQ(test::read_file(dir.path() / "screenshots.json"),
              test::read_file(fs::path(TOLVARIN_FIXTURES) / "side_files" / "screenshots.json"));
}

TEST(ScreenshotRecords, JsonKeysInOrder) {
    const ScreenshotEntry entry{"shot-00m05s.png", 5000, "/lib/Inbox/20240131-0905/shot-00m05s.png"};
    // Comparing the compact text makes the order of the keys count, which a comparison of parsed
    // objects might not.
    EXPECT_EQ(json::dump_compact(to_json(entry)),
              R"({"file":"shot-00m05s.png","offsetMs":5000,"path":"/lib/Inbox/20240131-0905/shot-00m05s.png"})");
    const ScreenshotTaken taken{"Inbox", "20240131-0905", "shot-00m05s.png", 5000,
                                "/lib/Inbox/20240131-0905/shot-00m05s.png"};
    EXPECT_EQ(json::dump_compact(to_json(taken)),
              R"({"project":"Inbox","folder":"20240131-0905","file":"shot-00m05s.png","offsetMs":5000,)"
              R"("path":"/lib/Inbox/20240131-0905/shot-00m05s.png"})");
}

}  // namespace
}  // namespace tolvarin::screenshots
