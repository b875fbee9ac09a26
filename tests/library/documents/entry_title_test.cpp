/*
 * Checks how a recording gets its title from the files in its folder. `first_line_title` takes a
 * title out of a text, and `entry_title` tries the sources in turn: the written document, the
 * title in import.json, then the transcript. `read_text_prefix` reads a bounded start of a file
 * and gives nothing for links, pipes and folders. The `EntryTitle` tests build a recording folder
 * step by step in a temporary directory, so the order of the statements within a test matters.
 */
#include "library/documents/entry_title.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace tolvarin::documents {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// The repeat constructor of `std::string` takes a single char, but a letter such as é is two bytes
// in UTF-8, so whole strings are appended instead.
std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// A line loses its leading marks and blanks, each ** and the white space around it; the first line
// with something left is the title. Other marks inside the text stay.
TEST(FirstLineTitle, TakesTheFirstLineWithTextWithoutItsMarks) {
    const std::string ellipsis = "\u2026";
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> title;
    };
    // The limit is 80 characters: 80 letters stay whole, and 81 become 80 plus the ellipsis.
    // Ninety é are 180 bytes but are cut after the 80th letter. With 79 letters and a blank, the
    // cut falls right after the blank, which is then trimmed, so 79 letters and the ellipsis
    // remain.
    const Case cases[] = {
        {"rule, lone heading mark and blank before a bold quote", "---\n#\n\n> **Launch plan**\nmore\n",
         "Launch plan"},
        {"heading", "# Weekly sync\n\nBody", "Weekly sync"},
        {"mixed run of marks and blanks", " > - * ## Item one", "Item one"},
        {"bold inside the text", "We **must** ship **now**", "We must ship now"},
        {"marks inside the text stay", "Q3 - plan #2 > Q2", "Q3 - plan #2 > Q2"},
        {"bold that leaves nothing", "****\n**  **\nNext", "Next"},
        {"CRLF line ends", "\r\n  \r\nTitle here\r\nrest", "Title here"},
        {"Unicode white space around", "\u3000\u00a0 Caf\u00e9 \u2003\n", "Caf\u00e9"},
        {"100 letters", std::string(100, 'a'), std::string(80, 'a') + ellipsis},
        {"exactly 80 letters", std::string(80, 'b'), std::string(80, 'b')},
        {"81 letters", std::string(81, 'c'), std::string(80, 'c') + ellipsis},
        {"counted in characters, not bytes", repeat("\u00e9", 90), repeat("\u00e9", 80) + ellipsis},
        {"blank at the cut is trimmed", std::string(79, 'd') + " " + std::string(30, 'e'),
         std::string(79, 'd') + ellipsis},
        {"only marks and blanks", "#\n---\n> \n***\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(first_line_title(c.text), c.title);
    }
}

class EntryTitle : public ::testing::Test {
protected:
    // Sets just the kind and no output name, so `entry_title` has to choose the document by kind.
    static PipelineState state(RecordingType kind) {
        PipelineState s;
        s.kind = kind;
        return s;
    }
    // The argument is pasted in as raw JSON, so callers pass the quotes themselves, or null
    // without quotes. A repeated call replaces the earlier record.
    void import_title(std::string_view title_json) {
        write_file(dir_ / "import.json", R"({"source":"file","original":"a.m4a","title":)" + std::string(title_json) +
                                             R"(,"recordedAt":"2024-05-01T09:30","importedAt":"2024-05-01T10:00:00"})");
    }
    const fs::path& dir() const { return dir_.path(); }

    TempDir dir_;
};

// All sources exist at the start, each with a different title, so the result tells which one was
// used.
TEST_F(EntryTitle, DocumentOfTheKindFirst) {
    write_file(dir() / "summary.md", "# Summary title\n");
    write_file(dir() / "prompt.md", "# Prompt title\n");
    import_title(R"("Imported title")");
    write_file(dir() / "transcript.md", "# Transcript\n\nSpoken words\n");

    EXPECT_EQ(entry_title(dir(), state(RecordingType::Prompt)), "Prompt title");
    EXPECT_EQ(entry_title(dir(), state(RecordingType::Meeting)), "Summary title");
    // Without a pipeline state the written document is not looked at.
    EXPECT_EQ(entry_title(dir(), std::nullopt), "Imported title");

    // The document pipeline.json names is the one shown, whatever the kind;
    // named but gone, no document gives the title.
    PipelineState named = state(RecordingType::Meeting);
    // The kind still says meeting, which alone would give the summary; the name has to win over
    // it.
    named.output = "prompt.md";
    EXPECT_EQ(entry_title(dir(), named), "Prompt title");
    fs::remove(dir() / "prompt.md");
    // summary.md is still in the folder, but a named document that is gone is not replaced by
    // another one. The search goes on with the import title.
    EXPECT_EQ(entry_title(dir(), named), "Imported title");
    // A write-again as a prompt that failed: the summary is still there.
    EXPECT_EQ(entry_title(dir(), state(RecordingType::Prompt)), "Summary title");
}

TEST_F(EntryTitle, ImportTitleAsStoredUnlessBlank) {
    write_file(dir() / "summary.md", "---\n\n");  // yields no title
    write_file(dir() / "transcript.md", "# Transcript\n\nSpoken words\n");

    // The blanks around the name are kept: a stored title is tested for being blank but not
    // trimmed, unlike a title taken from a text.
    import_title(R"("  Call with Bo ")");
    EXPECT_EQ(entry_title(dir(), state(RecordingType::Meeting)), "  Call with Bo ");

    import_title(R"(" \t ")");
    EXPECT_EQ(entry_title(dir(), state(RecordingType::Meeting)), "Spoken words");

    import_title("null");
    EXPECT_EQ(entry_title(dir(), std::nullopt), "Spoken words");

    // A record that cannot be parsed counts as one without a title, and the transcript is still
    // used.
    write_file(dir() / "import.json", "{ damaged");
    EXPECT_EQ(entry_title(dir(), std::nullopt), "Spoken words");
}

TEST_F(EntryTitle, TranscriptAfterItsHeading) {
    struct Case {
        const char* name;
        std::string transcript;
        std::optional<std::string> title;
    };
    // The heading is 12 bytes long and is cut off as a plain prefix, without a look at what
    // follows. "# Transcripts of today" therefore leaves "s of today", while "# Notes" does not
    // match and gives its own text.
    const Case cases[] = {
        {"heading, blank line, words", "# Transcript\n\nHello everyone\n", "Hello everyone"},
        {"heading only", "# Transcript\n\n", std::nullopt},
        {"no heading", "First words\n", "First words"},
        {"another heading is a title", "# Notes\n\nx", "Notes"},
        // Only the 12 bytes of the heading are dropped.
        {"heading word run on", "# Transcripts of today\n", "s of today"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir() / "transcript.md", c.transcript);
        EXPECT_EQ(entry_title(dir(), std::nullopt), c.title);
    }
}

TEST_F(EntryTitle, UnreadableDocumentsGiveNoTitle) {
    EXPECT_EQ(entry_title(dir(), state(RecordingType::Meeting)), std::nullopt);

    TempDir outside;
    // The target is readable and has a good heading, so an empty result can only come from
    // refusing the link.
    write_file(outside / "summary.md", "# Linked\n");
    fs::create_symlink(outside / "summary.md", dir() / "summary.md");
    fs::create_directory(dir() / "transcript.md");
    EXPECT_EQ(entry_title(dir(), state(RecordingType::Meeting)), std::nullopt);
}

TEST(ReadTextPrefix, FirstBytesOfARegularFileAsLossyUtf8) {
    TempDir dir;
    // 5,000 bytes go in and the first 4,096 come back.
    write_file(dir / "long.md", std::string(5000, 'x'));
    EXPECT_EQ(read_text_prefix(dir / "long.md"), std::string(4096, 'x'));

    // A character cut at the 4,096th byte becomes U+FFFD.
    write_file(dir / "cut.md", std::string(4095, 'y') + "\u00e9tat");
    EXPECT_EQ(read_text_prefix(dir / "cut.md"), std::string(4095, 'y') + "\ufffd");

    // The escape ends before the exclamation mark. The stray byte becomes one replacement
    // character and the text after it is kept.
    write_file(dir / "bad.md", "caf\xe9!");
    EXPECT_EQ(read_text_prefix(dir / "bad.md"), "caf\ufffd!");

    fs::create_symlink(dir / "bad.md", dir / "link.md");
    // ASSERT, because without the pipe the check below would pass just because the file is
    // missing.
    ASSERT_EQ(::mkfifo((dir / "pipe.md").c_str(), 0600), 0);
    EXPECT_EQ(read_text_prefix(dir / "link.md"), std::nullopt);
    EXPECT_EQ(read_text_prefix(dir / "pipe.md"), std::nullopt);
    EXPECT_EQ(read_text_prefix(dir.path()), std::nullopt);
    EXPECT_EQ(read_text_prefix(dir / "missing.md"), std::nullopt);
}

}  // namespace
}  // namespace tolvarin::documents
