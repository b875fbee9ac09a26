/*
 * Checks the text and path rules applied before an import: the title suggested by a file's stem,
 * the recording time typed as text, and the list of audio files that picked files and folders
 * expand to. The title and time tests are tables of input and expected result, where an empty
 * optional means no title or no valid time. Only the expansion test needs real files, which it
 * lays out in a temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "library/import/default_title.h"
#include "library/import/expand.h"
#include "library/import/import_time.h"
#include "support/temp_dir.h"

namespace tolvarin::import {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// A stem gives no title only when nothing but the default name is left: "Recording (2)" gives
// none, while "Recording for the client" is kept whole. A bare date gives none either, yet a date
// after "Recording" is kept. White space at both ends is trimmed first.
TEST(DefaultTitle, DefaultNamesGiveNoneOtherStemsThemselves) {
    struct Case {
        const char* stem;
        std::optional<std::string> title;
    } cases[] = {
        {"New Recording 41", std::nullopt},
        {"Recording (2)", std::nullopt},
        {"Audio_003", std::nullopt},
        {"Voice Memo 5", std::nullopt},
        {"memo", std::nullopt},
        {"Untitled", std::nullopt},
        {"20240501T0930", std::nullopt},
        {"2024-05-01 09.30", std::nullopt},
        {"  ", std::nullopt},
        {"Weekly sync", "Weekly sync"},
        {"  Weekly sync\t", "Weekly sync"},
        {"Recording for the client", "Recording for the client"},
        {"Recording 2024-05-01 09.30", "Recording 2024-05-01 09.30"},
        {"Untitled.2", "Untitled.2"},
        {"\u00c9quipe r\u00e9union", "\u00c9quipe r\u00e9union"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        EXPECT_EQ(default_title(c.stem), c.title);
    }
}

TEST(DefaultTitle, LongStemIsCutToTwoHundredCharacters) {
    std::string stem;
    // Each character takes two bytes, so 250 of them make 500 bytes and the cut at 200 leaves 400.
    // A cut counted in bytes would keep only 100 characters.
    for (int i = 0; i < 250; ++i) stem += "\u00e9";
    const auto title = default_title(stem);
    ASSERT_TRUE(title.has_value());
    EXPECT_EQ(*title, stem.substr(0, 400));  // two bytes per character
}

// Values out of range are refused and not carried over: 30 February does not become 1 March, nor
// hour 24 the next day.
TEST(ImportTime, ParsesTheFourFormsAndNothingElse) {
    const LocalDateTime at{2024, 5, 1, 9, 30, 0, 0};
    const LocalDateTime with_seconds{2024, 5, 1, 9, 30, 15, 0};
    struct Case {
        const char* text;
        std::optional<LocalDateTime> parsed;
    } cases[] = {
        {"2024-05-01T09:30", at},
        {"  2024-05-01T09:30 \n", at},
        {"2024-05-01T09:30:15", with_seconds},
        {"2024-05-01 09:30", at},
        {"2024-05-01 09:30:15", with_seconds},
        {"2024-05-01", std::nullopt},
        {"01-05-2024 09:30", std::nullopt},
        {"2024-02-30T09:30", std::nullopt},
        {"2024-05-01T24:00", std::nullopt},
        {"2024-05-01T09:30Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_time(c.text), c.parsed);
    }
    // Formatting drops the seconds, so 09:30:15 does not survive being formatted and parsed again.
    EXPECT_EQ(format_time(with_seconds), "2024-05-01T09:30");
}

TEST(Expand, FilesOnceInPickOrderAndFolderAudioSortedWithoutRecursion) {
    TempDir dir;
    const fs::path picked = dir / "picked";
    fs::create_directories(picked / "sub");
    for (const char* name : {"b.mp3", "A.wav", ".hidden.m4a", "~$temp.wav", "notes.txt"}) {
        write_file(picked / name, "x");
    }
    write_file(picked / "sub" / "deep.wav", "x");
    write_file(dir / ".memo.m4a", "x");
    write_file(dir / "Track.MP3", "x");
    write_file(dir / "track.opus", "x");
    fs::create_symlink(dir / "Track.MP3", dir / "link.mp3");

    // The first pick takes b.mp3, so the folder adds only A.wav, and the repeated b.mp3 at the end
    // adds nothing. A dot file is skipped inside a folder but kept when picked by name. The opus
    // file, the link and the missing path add nothing.
    const std::vector<std::string> given{
        (picked / "b.mp3").string(), picked.string(), (dir / ".memo.m4a").string(), (dir / "Track.MP3").string(),
        (dir / "track.opus").string(), (dir / "link.mp3").string(), (dir / "missing.wav").string(),
        (picked / "b.mp3").string(),
    };
    EXPECT_EQ(expand(given), (std::vector<fs::path>{picked / "b.mp3", picked / "A.wav", dir / ".memo.m4a",
                                                    dir / "Track.MP3"}));
    EXPECT_TRUE(expand({}).empty());
}

}  // namespace
}  // namespace tolvarin::import
