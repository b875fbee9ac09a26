/*
 * Checks how a recording folder is opened and described before sharing. Recording::open tests the
 * root, the project and the folder name, then settles the kind and the output document. From these
 * follow the package name, the detail line and the preview, while read_text fetches a document or
 * says why it cannot. The tests change the folder and open it again to see the new state.
 */
#include "library/share/share_recording.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "library/documents/read_document.h"
#include "library/share/share_fixture.h"

namespace tolvarin::share {
namespace {

namespace fs = std::filesystem;
using Kind = AppError::Kind;
using OpenRecording = test::ShareFixture;

// Each refusal has its own ground. The relative root comes with a bad project and a bad folder
// name, yet InvalidRoot is reported, so the root is checked first.
TEST_F(OpenRecording, RefusesWhatIsNoRecordingFolder) {
    // The folder exists, so its name alone is the reason for refusing it.
    fs::create_directories(root() / kProject / "notes");
    fs::create_directories(root() / kProject / "20261105-1900-x");
    // The link has a valid name and leads to a real recording, which leaves being a link as the
    // one reason to refuse it.
    fs::create_directory_symlink(dir(), root() / kProject / "20261105-1952");
    struct Case {
        const char* name;
        fs::path root;
        const char* project;
        const char* folder;
        Kind kind;
    };
    const Case cases[] = {
        {"relative root, before the names", "library", "..", "notes", Kind::InvalidRoot},
        {"no such project", root(), "Nobody", kFolder, Kind::ProjectNotFound},
        {"not a recording folder name", root(), kProject, "notes", Kind::RecordingNotFound},
        {"missing folder", root(), kProject, "20261105-1953", Kind::RecordingNotFound},
        {"symbolic link to a recording", root(), kProject, "20261105-1952", Kind::RecordingNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Recording::open(c.root, c.project, c.folder);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), c.kind);
    }
    auto relative = Recording::open("library", kProject, kFolder);
    EXPECT_EQ(relative.error().text(), "The root folder must be an absolute path");
}

// Shows how the output is picked. A file named by the state is the answer, and if it is gone there
// is none, even with summary.md present. With no name, the kind's own document comes first,
// prompt.md for a prompt and summary.md for a meeting, and the other one is the fallback. With no
// state, summary.md goes before prompt.md.
TEST_F(OpenRecording, OutputIsTheDocumentTheReadingPaneShows) {
    struct Case {
        const char* name;
        std::optional<RecordingType> state;
        std::optional<std::string> named;
        std::vector<const char*> files;
        std::optional<std::string> output;
        std::optional<RecordingType> kind;
        // Follows the document more than the kind. Output prompt.md gives "prompt" even for a
        // brainstorm, and summary.md under the kind Prompt gives "recording". With no output the
        // kind's own word is used.
        const char* kind_word;  // of the package name
    };
    const Case cases[] = {
        {"prompt.md without a state", std::nullopt, std::nullopt, {"prompt.md"}, "prompt.md", RecordingType::Prompt,
         "prompt"},
        {"summary.md without a state", std::nullopt, std::nullopt, {"summary.md"}, "summary.md", std::nullopt,
         "recording"},
        {"summary.md wins without a state", std::nullopt, std::nullopt, {"summary.md", "prompt.md"}, "summary.md",
         std::nullopt, "recording"},
        {"nothing written yet", RecordingType::Prompt, std::nullopt, {}, std::nullopt, RecordingType::Prompt,
         "prompt"},
        {"state says meeting", RecordingType::Meeting, std::nullopt, {"summary.md", "prompt.md"}, "summary.md",
         RecordingType::Meeting, "meeting"},
        // Written again as a prompt, which failed: the meeting's summary is
        // what the folder holds, and no prompt is shared under its name.
        {"a failed write-again left the summary", RecordingType::Prompt, std::nullopt, {"summary.md"}, "summary.md",
         RecordingType::Prompt, "recording"},
        {"a failed write-again left the prompt", RecordingType::Brainstorm, std::nullopt, {"prompt.md"}, "prompt.md",
         RecordingType::Brainstorm, "prompt"},
        {"the named output of the other kind", RecordingType::Meeting, "prompt.md", {"prompt.md"}, "prompt.md",
         RecordingType::Meeting, "prompt"},
        {"both present, the named one", RecordingType::Meeting, "prompt.md", {"summary.md", "prompt.md"},
         "prompt.md", RecordingType::Meeting, "prompt"},
        {"both present, the kind's one", RecordingType::Prompt, std::nullopt, {"summary.md", "prompt.md"},
         "prompt.md", RecordingType::Prompt, "prompt"},
        {"named but gone: nothing, as the pane says", RecordingType::Meeting, "prompt.md", {"summary.md"},
         std::nullopt, RecordingType::Meeting, "meeting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from an empty folder, since a document or state left by the case before would
        // change which output is picked.
        fs::remove_all(dir());
        fs::create_directories(dir());
        if (c.state) write_state(*c.state, c.named);
        for (const char* f : c.files) write(f, std::string("# Title of ") + f + "\n");
        // Asks for "team" although the folder is Team: the project is found regardless of case,
        // and the name on disk is the one reported.
        auto r = Recording::open(root(), "team", kFolder);
        ASSERT_TRUE(r.has_value()) << r.error().message();
        EXPECT_EQ(r->output, c.output);
        EXPECT_EQ(r->kind, c.kind);
        EXPECT_EQ(r->project, kProject);  // as on disk, not as asked
        EXPECT_EQ(r->package_stem(), std::string("Team-2026-11-05-1951-") + c.kind_word);
        const SharePreview p = r->preview();
        EXPECT_EQ(p.name, r->package_stem());
        // Reduces the preview's entry to its file name, so that a missing output compares equal to
        // nullopt.
        EXPECT_EQ(p.output ? std::optional(p.output->file) : std::nullopt, c.output);
        if (c.state && c.output) {
            // The title comes from the same document.
            EXPECT_EQ(p.title, "Title of " + *c.output);
        }
    }
}

// The line joins kind, date and audio length, and leaves out a part that is unknown. 1,334,000 ms
// is 1,334 seconds, or 22:14.
TEST_F(OpenRecording, DetailLine) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> audio_ms;
        const char* expected;
    };
    const Case cases[] = {
        {"meeting with audio", 1'334'000, "Meeting · 5 Nov 2026 19:51 · 22:14"},
        {"over an hour", 3'723'000, "Meeting · 5 Nov 2026 19:51 · 1:02:03"},
        {"seconds truncated", 65'999, "Meeting · 5 Nov 2026 19:51 · 01:05"},
        {"without audio", std::nullopt, "Meeting · 5 Nov 2026 19:51"},
    };
    write_state(RecordingType::Meeting);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the audio of the case before. On the first pass there is none, and remove then
        // returns false without an error.
        fs::remove(dir() / "audio.m4a");
        if (c.audio_ms) write_audio(*c.audio_ms);
        auto r = Recording::open(root(), kProject, kFolder);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->detail(), c.expected);
    }
    // Without the state a summary does not tell the kind, so the line starts with the date. The
    // last case left no audio, so it ends there too.
    fs::remove(dir() / "pipeline.json");
    write("summary.md", "# Plans\n");
    EXPECT_EQ(Recording::open(root(), kProject, kFolder)->detail(), "5 Nov 2026 19:51") << "unknown kind";
}

// Opening succeeds although the documents cannot be read: their content is judged when read_text
// is called, not by open.
TEST_F(OpenRecording, ReadTextRefusals) {
    // 5 MiB is above the 4 MiB limit that the preview test below pins to the byte.
    write("transcript.md", std::string(5 * 1024 * 1024, 'a'));
    // The byte 0xff never occurs in valid UTF-8.
    write("summary.md", "bad \xff bytes");
    // The target is itself invalid UTF-8, but the error expected is the one for a link, so the
    // link is noticed before the content is judged.
    fs::create_symlink(dir() / "summary.md", dir() / "prompt.md");
    auto r = Recording::open(root(), kProject, kFolder);
    ASSERT_TRUE(r.has_value());
    struct Case {
        const char* file;
        Kind kind;
        const char* text;
    };
    const Case cases[] = {
        {"transcript.md", Kind::Io, "too_large"},
        {"summary.md", Kind::Io, "invalid UTF-8"},
        {"prompt.md", Kind::Io, documents::kDocumentLink.data()},
        {"missing.md", Kind::DocumentNotFound, "missing.md"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto text = r->read_text(c.file);
        ASSERT_FALSE(text.has_value());
        EXPECT_EQ(text.error().kind(), c.kind);
        EXPECT_EQ(text.error().text(), c.text);
    }
    // text holds the bare file name, and message builds the sentence for the user around it.
    EXPECT_EQ(r->read_text("missing.md").error().message(), "missing.md has not been written yet");
}

// The preview reports what is on disk now. A screenshot needs both its entry in the list and its
// file, and a missing transcript is left empty.
TEST_F(OpenRecording, PreviewListsWhatIsThere) {
    write_state(RecordingType::Brainstorm);
    write("summary.md", "# Roadmap ideas\n\nbody\n");
    write_audio(1'334'000);
    add_shot("shot-00m05s.png", 5'000, "12345");
    add_shot("shot-00m09s.png", 9'000, "1234567");
    fs::remove(dir() / "shot-00m05s.png");  // listed, but its file is gone

    auto r = Recording::open(root(), kProject, kFolder);
    ASSERT_TRUE(r.has_value());
    const SharePreview p = r->preview();
    EXPECT_EQ(p.title, "Roadmap ideas");
    EXPECT_EQ(p.kind, RecordingType::Brainstorm);
    EXPECT_EQ(p.detail, "Brainstorm · 5 Nov 2026 19:51 · 22:14");
    EXPECT_EQ(p.name, "Team-2026-11-05-1951-brainstorm");
    // "# Roadmap ideas" is 15 bytes, the blank line brings it to 17, and "body" with its newline
    // to 22.
    EXPECT_EQ(p.output, (ShareFile{"summary.md", 22}));
    EXPECT_EQ(p.transcript, std::nullopt);
    ASSERT_TRUE(p.audio.has_value());
    EXPECT_EQ(p.audio->bytes, fs::file_size(dir() / "audio.m4a"));
    ASSERT_EQ(p.shots.size(), 1u);
    EXPECT_EQ(p.shots[0], (ShareShot{"shot-00m09s.png", 9'000, 7, dir() / "shot-00m09s.png"}));

    // With the summary gone, other.md does not take its place as the source of a title, and the
    // fixed text is used.
    fs::remove_all(dir() / "summary.md");
    write("other.md", "x");
    EXPECT_EQ(Recording::open(root(), kProject, kFolder)->preview().title, "Untitled recording");
}

// The dialog offers a document only when a package can read it: the mark
// says exactly what read_text refuses for its size. The audio is copied, not
// read whole, and is never marked however large.
TEST_F(OpenRecording, PreviewMarksTheDocumentsTooLargeToShare) {
    constexpr std::size_t kCap = 4 * 1024 * 1024;
    write_state(RecordingType::Meeting, "summary.md");
    write_audio(1'000);
    // Stretches the file to 16 times the document limit. The header stays at the front.
    fs::resize_file(dir() / "audio.m4a", 64 * 1024 * 1024);
    struct Case {
        const char* name;
        std::size_t summary;
        std::size_t transcript;
        bool summary_too_large;
        bool transcript_too_large;
    };
    // The limit is inclusive: 4,194,304 bytes are accepted and 4,194,305 are not.
    const Case cases[] = {
        {"both small", 20, 30, false, false},
        {"transcript exactly at the cap", 20, kCap, false, false},
        {"transcript one byte over", 20, kCap + 1, false, true},
        {"an 8 MiB transcript", 20, 2 * kCap, false, true},
        {"summary over, transcript at the cap", kCap + 1, kCap, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Plain ASCII is valid UTF-8, so size is the only thing read_text can object to here.
        write("summary.md", std::string(c.summary, 's'));
        write("transcript.md", std::string(c.transcript, 't'));
        auto r = Recording::open(root(), kProject, kFolder);
        ASSERT_TRUE(r.has_value());
        const SharePreview p = r->preview();
        // Stops the case before the optionals are dereferenced below.
        ASSERT_TRUE(p.output && p.transcript && p.audio);
        EXPECT_EQ(p.output->bytes, c.summary);
        EXPECT_EQ(p.output->too_large, c.summary_too_large);
        EXPECT_EQ(p.transcript->too_large, c.transcript_too_large);
        EXPECT_FALSE(p.audio->too_large);
        // Ties the mark to the real outcome: a document is marked exactly when reading it fails,
        // so the two limits cannot drift apart unnoticed.
        EXPECT_EQ(r->read_text("summary.md").has_value(), !c.summary_too_large);
        EXPECT_EQ(r->read_text("transcript.md").has_value(), !c.transcript_too_large);
    }
}

}  // namespace
}  // namespace tolvarin::share
