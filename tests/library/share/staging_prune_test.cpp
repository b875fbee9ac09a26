#include "library/share/staging_prune.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/temp_dir.h"

namespace tolvarin::share {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(Prune, RemovesWhatIsOlderThanAnHour) {
    tolvarin::test::TempDir dir;
    const auto now = fs::file_time_type::clock::now();
    const auto age = [&](const fs::path& p, fs::file_time_type::duration ago) { fs::last_write_time(p, now - ago); };
    struct Entry {
        const char* name;
        bool folder;
        fs::file_time_type::duration ago;
        bool stays;
    };
    const Entry entries[] = {
        {"59 minutes.zip", false, 59min, true},
        {"61 minutes.zip", false, 61min, false},
        {"future.html", false, -10min, true},
        {"old folder", true, 2h, false},
        {"new folder", true, 1min, true},
    };
    for (const Entry& e : entries) {
        if (e.folder) {
            fs::create_directories(dir / e.name / "inner");
            tolvarin::test::write_file(dir / e.name / "inner" / "f", "x");
        } else {
            tolvarin::test::write_file(dir / e.name, "x");
        }
        age(dir / e.name, e.ago);
    }
    prune(dir.path());
    for (const Entry& e : entries) EXPECT_EQ(fs::exists(dir / e.name), e.stays) << e.name;
    prune(dir / "missing");  // never fails
}

}  // namespace
}  // namespace tolvarin::share
