/*
 * Checks how a screenshot's offset becomes a file name, how a name already in use is avoided, and
 * which names are accepted at all. The three rules belong together: a generated name must pass the
 * validity check, because the side file's reader drops entries whose names don't.
 */
#include "recording/screenshots/shot_names.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tolvarin::screenshots {
namespace {

namespace fs = std::filesystem;

TEST(ShotFileName, MinutesBelowAnHourAndHoursAfter) {
    struct Case {
        std::uint64_t offset_ms;
        const char* name;
    };
    // The offset is cut to whole seconds, not rounded: 3,729,500 ms is 3729 s, which gives
    // 1h02m09s. Hours appear from 3,600,000 ms on, without padding and without a limit of two
    // digits.
    const Case cases[] = {
        {0, "shot-00m00s.png"},
        {999, "shot-00m00s.png"},
        {59'999, "shot-00m59s.png"},
        {60'000, "shot-01m00s.png"},
        {247'000, "shot-04m07s.png"},
        {3'599'999, "shot-59m59s.png"},
        {3'600'000, "shot-1h00m00s.png"},
        {3'729'500, "shot-1h02m09s.png"},
        {360'000'000, "shot-100h00m00s.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset_ms);
        EXPECT_EQ(file_name(c.offset_ms), c.name);
        EXPECT_TRUE(valid_name(c.name));
    }
}

TEST(ShotFreeName, CountsUpPastTakenNames) {
    test::TempDir dir;
    EXPECT_EQ(free_name(dir.path(), 5'000), "shot-00m05s.png");
    test::write_file(dir / "shot-00m05s.png", "");
    // 5400 ms falls in the same second as 5000 ms, so the two collide and the count starts at 2.
    EXPECT_EQ(free_name(dir.path(), 5'400), "shot-00m05s-2.png");
    test::write_file(dir / "shot-00m05s-2.png", "");
    EXPECT_EQ(free_name(dir.path(), 5'000), "shot-00m05s-3.png");
    // A dangling link holds its name too; a rename would replace it.
    fs::create_symlink(dir / "gone.png", dir / "shot-00m05s-3.png");
    EXPECT_EQ(free_name(dir.path(), 5'000), "shot-00m05s-4.png");
    EXPECT_EQ(free_name(dir.path(), 6'000), "shot-00m06s.png");
}

TEST(ShotFreeName, FolderThatCannotBeReadCountsAsFree) {
    test::TempDir dir;
    // No name can be seen as taken here, so the plain name comes back instead of an error.
    EXPECT_EQ(free_name(dir / "missing", 1'000), "shot-00m01s.png");
}

TEST(ShotValidName, Table) {
    struct Case {
        std::string name;
        bool valid;
    };
    // Between the fixed start and ending only lowercase letters, digits and hyphens pass, and that
    // part may be empty. The limit is 64 bytes in all: 5 + 55 + 4 is accepted, one more is not.
    const Case cases[] = {
        {"shot-.png", true},
        {"shot-00m05s-2.png", true},
        {"shot-" + std::string(55, 'a') + ".png", true},  // 64 bytes
        {"shot-" + std::string(56, 'a') + ".png", false},  // 65 bytes
        {"shot-00M05s.png", false},
        {"shot-00m_05s.png", false},
        {"shot_00m05s.png", false},
        {"shot-00m05s.PNG", false},
        {"shot-00m05s.png.txt", false},
        {"shot-../x.png", false},
        {"shot-a/b.png", false},
        {"shot-.pn", false},
        {"shot-", false},
        {"shot.png", false},
        {"", false},
        {"xshot-00m05s.png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(valid_name(c.name), c.valid);
    }
}

}  // namespace
}  // namespace tolvarin::screenshots
