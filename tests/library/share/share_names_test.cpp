/*
 * Checks the text helpers that turn a folder name, a length in milliseconds and a project name
 * into what a reader sees. They are called with plain values and touch no files. Input that does
 * not parse is passed through, not refused.
 */
#include "library/share/share_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tolvarin::share {
namespace {

TEST(ShareNames, FolderDate) {
    struct Case {
        const char* folder;
        const char* expected;
    };
    // The day loses its leading zero but the hour keeps it, and a suffix such as -2 is dropped. A
    // name with an impossible month or day comes back whole.
    const Case cases[] = {
        {"20261115-1951", "15 Nov 2026 19:51"},
        {"20261105-0905", "5 Nov 2026 09:05"},
        {"20260101-0000-2", "1 Jan 2026 00:00"},
        {"20261301-1951", "20261301-1951"},  // month 13
        {"20261100-1951", "20261100-1951"},  // day 0
        {"20261132-1951", "20261132-1951"},
        {"notes", "notes"},
    };
    for (const Case& c : cases) EXPECT_EQ(folder_date(c.folder), c.expected) << c.folder;
}

TEST(ShareNames, DurationTruncatesSeconds) {
    struct Case {
        std::uint64_t ms;
        const char* expected;
    };
    // Hours appear from 3,600,000 ms on. 65,999 ms is 65 whole seconds, so 01:05.
    const Case cases[] = {
        {0, "00:00"},          {999, "00:00"},        {65'999, "01:05"},       {307'000, "05:07"},
        {1'334'000, "22:14"},  {3'599'999, "59:59"},  {3'600'000, "1:00:00"}, {3'723'000, "1:02:03"},
        {43'200'000, "12:00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(duration(c.ms), c.expected) << c.ms;
}

TEST(ShareNames, PackageName) {
    struct Case {
        const char* name;
        std::string project;
        const char* folder;
        std::optional<RecordingType> kind;
        const char* expected;
    };
    // Refused characters each become a hyphen, so "Q4?" ends in one before the joining hyphen. The
    // literal is split after \x01 because b is a hex digit and would join the escape.
    const Case cases[] = {
        {"plain", "Inbox", "20261115-1951", RecordingType::Meeting, "Inbox-2026-11-15-1951-meeting"},
        {"suffix kept", "Inbox", "20261115-1951-2", RecordingType::Prompt, "Inbox-2026-11-15-1951-2-prompt"},
        {"refused characters", "Team: Q3/Q4?", "20261115-1951", RecordingType::Meeting,
         "Team- Q3-Q4--2026-11-15-1951-meeting"},
        {"only dots", "...", "20261115-1951", std::nullopt, "Tolvarin-2026-11-15-1951-recording"},
        {"control character and spaces", " a\x01" "b ", "20261115-1951", RecordingType::Brainstorm,
         "a-b-2026-11-15-1951-brainstorm"},
        {"non-ASCII stays", "Café «x»", "20261115-1951", std::nullopt, "Café «x»-2026-11-15-1951-recording"},
        {"folder that does not parse", "Inbox", "notes", RecordingType::Meeting, "Inbox-notes-meeting"},
    };
    for (const Case& c : cases) EXPECT_EQ(package_name(c.project, c.folder, c.kind), c.expected) << c.name;
}

}  // namespace
}  // namespace tolvarin::share
