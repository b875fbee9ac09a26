/*
 * Builds small recording libraries on disk and checks what storage::list_recordings and
 * storage::last_kind read back from them. A test makes folders through Library, fills them with
 * side files, lists a project and compares the entries. Valid pipeline states go through
 * pipeline_state::write_state or encode, while damaged ones are written as raw text. A missing or
 * unusable side file empties the fields that depend on it and leaves the recording in the list; a
 * project name with a slash is an error instead.
 */
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/library/recording_listing.h"
#include "core/files/read_caps.h"
#include "core/json/hostile_json.h"
#include "core/json/json.h"
#include "core/pipeline_state/pipeline_state.h"
#include "core/storage/archive.h"
#include "recording/m4a_test_support.h"
#include "support/temp_dir.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;
using Kind = AppError::Kind;
using test::write_file;

// Fills `updated_at` because a pipeline.json without it is read as no state at all, as a case
// further down shows.
PipelineState state(RecordingType kind, PipelineStage stage) {
    PipelineState s;
    s.kind = kind;
    s.stage = stage;
    s.updated_at = "2025-03-14T09:30:00";
    return s;
}

// Keeps the order of the entries, so one comparison checks both which folders are listed and how
// they are sorted.
std::vector<std::string> folders_of(const std::vector<storage::RecordingEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.folder);
    return names;
}

struct Library {
    // The order of these members matters: `root` is built from `dir` and `project` from `root`.
    test::TempDir dir;
    fs::path root = dir / "Library";
    fs::path project = root / "Clients";
    // Creates the missing parents too, so neither the library nor the project folder exists on
    // disk before the first call. A folder that is already there is no error.
    fs::path recording(const std::string& folder) {
        fs::create_directories(project / folder);
        return project / folder;
    }
};

TEST(RecordingListing, NewestStampFirstThenHigherSequence) {
    Library lib;
    lib.recording("20250314-0900");
    lib.recording("20250315-1745");
    // Same minute as the folder above, told apart by the sequence number: the name without a
    // suffix counts as the lower one, so -2 is listed before it.
    lib.recording("20250315-1745-2");
    auto entries = storage::list_recordings(lib.root, "Clients");
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(folders_of(*entries), (std::vector<std::string>{"20250315-1745-2", "20250315-1745", "20250314-0900"}));
    EXPECT_EQ((*entries)[0].path, lib.root / "Clients" / "20250315-1745-2");
}

TEST(RecordingListing, OnlyRealRecordingFoldersAreListed) {
    Library lib;
    lib.recording("20250314-0900");
    lib.recording("notes");
    lib.recording(".templates");
    // This entry and the link below have names that would pass as recordings, so only their type
    // on disk can keep them out. The link even points at a folder that is listed itself.
    write_file(lib.project / "20250314-1000", "a file named like a recording");
    fs::create_directory_symlink(lib.project / "20250314-0900", lib.project / "20250314-1100");
    auto entries = storage::list_recordings(lib.root, "Clients");
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(folders_of(*entries), (std::vector<std::string>{"20250314-0900"}));
}

TEST(RecordingListing, ProjectFolderEdgeCases) {
    Library lib;
    lib.recording("20250314-0900");
    // The link needs the library folder to exist, which the recording() call above has seen to.
    fs::create_directory_symlink(lib.project, lib.root / "Linked");

    // A linked project and a missing one both succeed with an empty list. Only the name with a
    // slash fails, so a caller can tell a bad name from a project with nothing in it.
    auto linked = storage::list_recordings(lib.root, "Linked");
    ASSERT_TRUE(linked.has_value());
    EXPECT_TRUE(linked->empty());
    auto missing = storage::list_recordings(lib.root, "Nowhere");
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(missing->empty());
    auto slash = storage::list_recordings(lib.root, "a/b");
    ASSERT_FALSE(slash.has_value());
    EXPECT_EQ(slash.error().kind(), Kind::InvalidProjectName);
    // Another letter case finds the folder, as every other operation does,
    // and the entries carry its own name.
    auto other_case = storage::list_recordings(lib.root, "CLIENTS");
    ASSERT_TRUE(other_case.has_value());
    ASSERT_EQ(folders_of(*other_case), (std::vector<std::string>{"20250314-0900"}));
    EXPECT_EQ((*other_case)[0].path, lib.project / "20250314-0900");
}

TEST(RecordingListing, AFolderWithoutSideFilesListsEmptyFields) {
    Library lib;
    const fs::path dir = lib.recording("20250314-0900");
    write_file(dir / "summary.md", "# Weekly sync\n");
    auto entries = storage::list_recordings(lib.root, "Clients");
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 1u);
    const storage::RecordingEntry& e = (*entries)[0];
    // An optional is true as soon as it holds a value, even an empty string, so the text fields
    // here must be unset and not just blank.
    EXPECT_FALSE(e.stage || e.kind || e.error_code || e.error_message || e.output || e.language);
    EXPECT_FALSE(e.audio_bytes || e.duration_ms || e.imported);
    // The summary on disk is enough for `has_output`, although no pipeline.json names it and
    // `output` stays unset.
    EXPECT_TRUE(e.has_output);
    EXPECT_FALSE(e.has_transcript);
    EXPECT_FALSE(e.archived);
    EXPECT_EQ(e.screenshots, 0u);
    // Without pipeline.json the summary gives no title; nothing else does.
    EXPECT_FALSE(e.title.has_value());
}

TEST(RecordingListing, EveryFieldComesFromItsOwnFile) {
    Library lib;
    const fs::path dir = lib.recording("20250314-0900");
    // 250 samples of 1024 frames at 16,000 Hz last 250 * 1024 / 16,000 = 16 seconds, the 16,000 ms
    // expected below.
    const std::string audio = test::m4a::synthetic_m4a(250, 16000, 1024);
    write_file(dir / "audio.m4a", audio);
    // A failed state that still names its output: the error fields and the document fields are
    // filled side by side, since a failure does not hide a document that exists.
    PipelineState s = state(RecordingType::Prompt, PipelineStage::Failed);
    s.error_code = "network";
    s.error_message = "Network error: down";
    s.output = "prompt.md";
    s.language = "de";
    ASSERT_TRUE(pipeline_state::write_state(dir, s).has_value());
    write_file(dir / "prompt.md", "# Ask for the numbers\n");
    write_file(dir / "transcript.md", "# Transcript\n\nhello\n");
    write_file(dir / "shot-00m01s.png", "png");
    // Names two images while only the first was written, so the count of 1 shows that an entry
    // without its file is left out.
    write_file(dir / "screenshots.json",
               R"([{"file":"shot-00m01s.png","offsetMs":1000},{"file":"shot-00m02s.png","offsetMs":2000}])");
    write_file(dir / "import.json",
               R"({"source":"watch","original":"Call.m4a","title":null,"recordedAt":"2025-03-14T09:00","importedAt":"2025-03-14T10:00:00"})");
    ASSERT_TRUE(archive::set_archived(dir, true, LocalDateTime{.year = 2025, .month = 3, .day = 14}).has_value());

    auto entries = storage::list_recordings(lib.root, "Clients");
    ASSERT_TRUE(entries.has_value());
    const storage::RecordingEntry& e = (*entries)[0];
    EXPECT_EQ(e.audio_bytes, audio.size());
    EXPECT_EQ(e.duration_ms, 16000u);
    EXPECT_EQ(e.stage, PipelineStage::Failed);
    EXPECT_EQ(e.error_code, "network");
    EXPECT_EQ(e.error_message, "Network error: down");
    EXPECT_EQ(e.output, "prompt.md");
    EXPECT_EQ(e.kind, RecordingType::Prompt);
    EXPECT_EQ(e.language, "de");
    EXPECT_EQ(e.screenshots, 1u);  // the second image is gone
    EXPECT_TRUE(e.has_transcript);
    EXPECT_TRUE(e.has_output);
    EXPECT_EQ(e.title, "Ask for the numbers");
    ASSERT_TRUE(e.imported.has_value());
    EXPECT_EQ(e.imported->original, "Call.m4a");
    EXPECT_TRUE(e.archived);

    // The keys are compared as an ordered list, so renaming, adding, dropping or moving one in
    // to_json fails here.
    const json::Json wire = storage::to_json(e);
    std::vector<std::string> keys;
    for (const auto& [key, value] : wire.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"folder", "path", "audioBytes", "stage", "errorCode", "errorMessage",
                                              "output", "kind", "durationMs", "screenshots", "hasTranscript",
                                              "hasOutput", "title", "language", "imported", "archived"}));
    EXPECT_EQ(wire["screenshots"], 1);
    EXPECT_EQ(wire["imported"]["source"], "watch");
}

// Two hours of 48 kHz AAC laid out as the writers lay it out: the sample
// table of 337,500 samples takes the movie box past 1 MiB, after the media
// data. The length is listed all the same.
TEST(RecordingListing, ATwoHourRecordingListsItsLength) {
    Library lib;
    const fs::path dir = lib.recording("20251217-0016");
    // 337,500 * 1024 / 48,000 = 7,200 seconds, which is the 7,200,000 ms expected at the end.
    const std::string audio = test::m4a::synthetic_m4a(337'500, 48000, 1024);
    const std::size_t moov = test::m4a::find_box(audio, "moov");
    ASSERT_NE(moov, std::string::npos);
    // A box starts with its size in four bytes, read here at the offset find_box gave. The check
    // keeps the test meaningful: with a movie box under 1 MiB it would pass without covering the
    // large case.
    ASSERT_GT(test::m4a::get_u32(audio, moov), 1024u * 1024u);
    write_file(dir / "audio.m4a", audio);
    auto entries = storage::list_recordings(lib.root, "Clients");
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].duration_ms, 7'200'000u);
}

TEST(RecordingListing, DamagedOrMisleadingSideFilesLeaveTheirFieldsEmpty) {
    // One damaged folder: `prepare` writes into the recording folder before the listing, and
    // `check` looks at the single entry that comes out. An ASSERT that fails inside `prepare`
    // returns from that lambda only, so the listing and `check` still run.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        std::function<void(const storage::RecordingEntry&)> check;
    };
    const std::vector<Case> cases = {
        {"output names a prompt but only the summary exists",
         [](const fs::path& dir) {
             // The state names prompt.md, so the summary beside it must not count: `has_output`
             // follows the named document when there is one.
             PipelineState s = state(RecordingType::Prompt, PipelineStage::Done);
             s.output = "prompt.md";
             ASSERT_TRUE(pipeline_state::write_state(dir, s).has_value());
             write_file(dir / "summary.md", "text");
         },
         [](const storage::RecordingEntry& e) { EXPECT_FALSE(e.has_output); }},
        {"a write-again as a prompt failed and left the summary",
         [](const fs::path& dir) {
             // Here the state names no output, so the listing falls back to the document it finds.
             // The summary wins over what the kind Prompt would suggest, and its heading gives the
             // title.
             ASSERT_TRUE(pipeline_state::write_state(dir, state(RecordingType::Prompt, PipelineStage::Failed)).has_value());
             write_file(dir / "summary.md", "# Standup notes\n");
             write_file(dir / "transcript.md", "# Transcript\n\nGood morning\n");
         },
         [](const storage::RecordingEntry& e) {
             EXPECT_EQ(e.output, "summary.md");
             EXPECT_TRUE(e.has_output);
             EXPECT_EQ(e.title, "Standup notes");
         }},
        {"nothing written yet names no document",
         [](const fs::path& dir) {
             // The same state as in the case before but with no document on disk, so the fallback
             // has nothing to name and `output` must not be guessed from the kind.
             ASSERT_TRUE(pipeline_state::write_state(dir, state(RecordingType::Prompt, PipelineStage::Failed)).has_value());
         },
         [](const storage::RecordingEntry& e) {
             EXPECT_FALSE(e.output);
             EXPECT_FALSE(e.has_output);
         }},
        {"output names a file outside the folder",
         [](const fs::path& dir) {
             // The file does exist one level up, so it is the path leading out of the folder that
             // is refused. The name itself is dropped from the entry too, not just `has_output`.
             PipelineState s = state(RecordingType::Meeting, PipelineStage::Done);
             s.output = "../notes.md";
             ASSERT_TRUE(pipeline_state::write_state(dir, s).has_value());
             write_file(dir.parent_path() / "notes.md", "not this recording's");
         },
         [](const storage::RecordingEntry& e) {
             EXPECT_FALSE(e.output);
             EXPECT_FALSE(e.has_output);
         }},
        {"pipeline.json over 1 MiB",
         [](const fs::path& dir) {
             std::string big = pipeline_state::encode(state(RecordingType::Meeting, PipelineStage::Done));
             // The blanks go in before the closing brace, where JSON allows them. The text stays
             // valid and holds the same state, so its size is the only reason left for not reading
             // it.
             big.insert(big.size() - 1, std::string(1024 * 1024, ' '));
             write_file(dir / "pipeline.json", big);
         },
         [](const storage::RecordingEntry& e) { EXPECT_FALSE(e.stage || e.kind); }},
        {"pipeline.json without updatedAt",
         [](const fs::path& dir) {
             // Version, kind and stage are all present; the one missing member makes the whole
             // state unread, so stage and kind are not salvaged.
             write_file(dir / "pipeline.json", R"({"version":1,"kind":"meeting","stage":"done"})");
         },
         [](const storage::RecordingEntry& e) { EXPECT_FALSE(e.stage || e.kind); }},
        {"audio.m4a is a symbolic link",
         [](const fs::path& dir) {
             // The target is a well-formed recording, so following the link would give a size and
             // a length. Both fields staying empty shows that it is not followed.
             write_file(dir.parent_path() / "elsewhere.m4a", test::m4a::synthetic_m4a(10, 16000, 1024));
             fs::create_symlink(dir.parent_path() / "elsewhere.m4a", dir / "audio.m4a");
         },
         [](const storage::RecordingEntry& e) { EXPECT_FALSE(e.audio_bytes || e.duration_ms); }},
        {"transcript.md is a folder",
         [](const fs::path& dir) { fs::create_directory(dir / "transcript.md"); },
         [](const storage::RecordingEntry& e) { EXPECT_FALSE(e.has_transcript); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh library for each case, because some cases also write next to the recording
        // folder and must not affect the ones after them.
        Library lib;
        const fs::path dir = lib.recording("20250314-0900");
        c.prepare(dir);
        auto entries = storage::list_recordings(lib.root, "Clients");
        ASSERT_TRUE(entries.has_value());
        ASSERT_EQ(entries->size(), 1u);
        c.check((*entries)[0]);
    }
}

TEST(RecordingListing, LastKindSkipsUnreadableStates) {
    Library lib;
    // The oldest recording holds the only readable state. Going from the newest back, last_kind
    // passes over the folder of the 16th, which has no pipeline.json, and the damaged one of the
    // 15th before it gets to Brainstorm.
    ASSERT_TRUE(pipeline_state::write_state(lib.recording("20250314-0900"),
                                            state(RecordingType::Brainstorm, PipelineStage::Done))
                    .has_value());
    write_file(lib.recording("20250315-0900") / "pipeline.json", "{damaged");
    lib.recording("20250316-0900");
    EXPECT_EQ(storage::last_kind(lib.root, "Clients"), RecordingType::Brainstorm);

    // With no readable state there is no kind. A bad project name and a missing project give the
    // same empty answer, although list_recordings reports the bad name as an error.
    Library empty;
    empty.recording("20250316-0900");
    EXPECT_FALSE(storage::last_kind(empty.root, "Clients").has_value());
    EXPECT_FALSE(storage::last_kind(empty.root, "a/b").has_value());
    EXPECT_FALSE(storage::last_kind(empty.root, "Nowhere").has_value());
}

// A pipeline.json at its size cap whose members are mostly keys chosen to
// collide in a fixed hash: read, and in a few steps for each key.
TEST(RecordingListing, APipelineJsonOfKeysChosenToCollideIsReadInAFewStepsForEachKey) {
    for (const json::hostile::CollidingSet& set : json::hostile::kCollidingSets) {
        SCOPED_TRACE(set.name);
        Library lib;
        const fs::path dir = lib.recording("20250314-0900");
        PipelineState s = state(RecordingType::Meeting, PipelineStage::Done);
        s.language = "de";
        std::string text = pipeline_state::encode(s);
        // The members the state writes by itself; they are looked up as well, so they count
        // towards the step limit below.
        const std::size_t ours = pipeline_state::to_json(s).size();
        // The room left under the cap for extra members. The 2 covers the comma added in the next
        // step and leaves one byte spare.
        const std::size_t keys = json::hostile::colliding_members_in(atomic::kPipelineJsonCap - text.size() - 2);
        // Goes in just before the closing brace, with a leading comma because the state already
        // has members, so the result is still one JSON object.
        text.insert(text.size() - 1, "," + json::hostile::colliding_members(keys, ours, set.share));
        ASSERT_LE(text.size(), atomic::kPipelineJsonCap);
        write_file(dir / "pipeline.json", text);

        // The counter is a running total, so only the difference across the listing is measured
        // and lookups made while building the text stay out of it.
        const std::uint64_t before = json::key_lookup_steps();
        auto entries = storage::list_recordings(lib.root, "Clients");
        const std::uint64_t steps = json::key_lookup_steps() - before;
        ASSERT_TRUE(entries.has_value());
        ASSERT_EQ(entries->size(), 1u);
        // The real members must still be found among the colliding ones; a listing that gave up on
        // the file would also take few steps but would leave these empty.
        EXPECT_EQ((*entries)[0].stage, PipelineStage::Done);
        EXPECT_EQ((*entries)[0].language, "de");
        // The limit grows in line with the number of keys. If each lookup walked past all the
        // colliding keys before it, the steps would grow with the square of that number and break
        // it.
        EXPECT_LE(steps, json::hostile::kStepsPerKey * (keys + ours)) << keys << " keys";
    }
}

}  // namespace
}  // namespace tolvarin
