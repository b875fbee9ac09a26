/*
 * Checks the pipeline.json kept in a recording's folder, from the in-memory state to the bytes on
 * disk and back. Two sample states are compared with stored fixtures through encode() and
 * write_state(), then read again with read_state(); decode() is tested on text alone. The reader
 * gives nullopt for whatever it cannot accept, without saying why, while the writer reports its
 * failures as errors. The fixtures fix the exact bytes, so a change in member order or spacing
 * shows up here even where the JSON would mean the same.
 */
#include "core/pipeline_state/pipeline_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/files/read_caps.h"
#include "support/temp_dir.h"

namespace tolvarin::pipeline_state {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

const fs::path kFixtures = fs::path(TOLVARIN_FIXTURES) / "pipeline_state";

// Sets each optional member, so that losing one on the way through the file breaks equality. The
// refusal tests below reuse it as a state that is valid beyond doubt.
PipelineState full_state() {
    PipelineState s;
    s.version = 1;
    s.kind = RecordingType::Brainstorm;
    s.stage = PipelineStage::Failed;
    s.error_code = "transcription_failed";
    s.error_message = "Quota exceeded for key [redacted]";
    s.output = "summary.md";
    s.language = "de";
    s.updated_at = "2024-03-05T09:07:03";
    return s;
}

// Leaves the error members, the output and the language unset, to show which of them are still
// written as null and which are left out.
PipelineState no_language_state() {
    PipelineState s;
    s.version = 1;
    s.kind = RecordingType::Prompt;
    s.stage = PipelineStage::Transcribing;
    s.updated_at = "2024-12-31T23:59:59";
    return s;
}

struct Golden {
    const char* name;
    PipelineState state;
    const char* fixture;
};

const Golden kGolden[] = {
    {"every member", full_state(), "full.json"},
    // No language line at all, but the three error/output members as null.
    {"language and error absent", no_language_state(), "no_language.json"},
};

TEST(PipelineStateFile, WriterMatchesTheFixturesByteForByte) {
    for (const Golden& g : kGolden) {
        SCOPED_TRACE(g.name);
        EXPECT_EQ(encode(g.state), read_file(kFixtures / g.fixture));
    }
}

// Compares the file with the fixture as well as the state read back: a writer and a reader sharing
// the same mistake would still agree with each other.
TEST(PipelineStateFile, WriteThenReadGivesTheSameState) {
    for (const Golden& g : kGolden) {
        SCOPED_TRACE(g.name);
        TempDir dir;
        ASSERT_TRUE(write_state(dir.path(), g.state));
        EXPECT_EQ(read_file(dir / "pipeline.json"), read_file(kFixtures / g.fixture));
        EXPECT_EQ(read_state(dir.path()), g.state);
        // No temporary file may stay beside pipeline.json after a successful write.
        EXPECT_FALSE(fs::exists(dir / ".pipeline.json.tmp"));
    }
}

// Takes each stage in both directions and through to_json(), so that the enum, the parser and the
// written member cannot drift apart.
TEST(PipelineStateFile, StagesHaveTheirWireTexts) {
    struct Case {
        PipelineStage stage;
        const char* text;
    };
    for (const Case& c : {Case{PipelineStage::Transcribing, "transcribing"},
                          Case{PipelineStage::Transforming, "transforming"}, Case{PipelineStage::Done, "done"},
                          Case{PipelineStage::Failed, "failed"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pipeline_stage_wire(c.stage), c.text);
        EXPECT_EQ(parse_pipeline_stage(c.text), c.stage);
        PipelineState s = no_language_state();
        s.stage = c.stage;
        EXPECT_EQ(to_json(s)["stage"], c.text);
    }
}

TEST(PipelineStateFile, Reader) {
    PipelineState minimal;
    minimal.version = 1;
    minimal.kind = RecordingType::Prompt;
    minimal.stage = PipelineStage::Done;
    // Not a date on purpose: the reader takes updatedAt as plain text and does not check its form.
    minimal.updated_at = "whenever";
    PipelineState version7 = minimal;
    version7.version = 7;
    PipelineState max_version = minimal;
    // This is 2^32 - 1, the largest value 32 bits hold. The table accepts it and refuses
    // 4294967296, one more, instead of letting it wrap to 0.
    max_version.version = 4294967295u;

    struct Case {
        const char* name;
        const char* text;
        // The state decode() must give, or nullopt where the text has to be refused as a whole.
        std::optional<PipelineState> expected;
    };
    // Optional members may be null or absent with the same result, but a null updatedAt is refused
    // like a missing one. Unknown members and versions are let through, whereas an unknown kind or
    // stage, a repeated key or a wrong type rejects the text; no partly filled state comes back.
    const Case cases[] = {
        {"only the required members",
         R"({"version":1,"kind":"prompt","stage":"done","updatedAt":"whenever"})", minimal},
        {"nulls read as absent",
         R"({"version":1,"kind":"prompt","stage":"done","errorCode":null,"errorMessage":null,)"
         R"("output":null,"language":null,"updatedAt":"whenever"})",
         minimal},
        {"unknown members ignored",
         R"({"version":1,"extra":{"a":[1,2]},"kind":"prompt","stage":"done","updatedAt":"whenever"})", minimal},
        {"members in another order",
         R"({"updatedAt":"whenever","stage":"done","kind":"prompt","version":1})", minimal},
        {"version 7", R"({"version":7,"kind":"prompt","stage":"done","updatedAt":"whenever"})", version7},
        {"largest version", R"({"version":4294967295,"kind":"prompt","stage":"done","updatedAt":"whenever"})",
         max_version},
        {"stage outside the four", R"({"version":1,"kind":"prompt","stage":"cancelled","updatedAt":"x"})",
         std::nullopt},
        {"stage in capitals", R"({"version":1,"kind":"prompt","stage":"Done","updatedAt":"x"})", std::nullopt},
        {"unknown kind", R"({"version":1,"kind":"lecture","stage":"done","updatedAt":"x"})", std::nullopt},
        {"updatedAt missing", R"({"version":1,"kind":"prompt","stage":"done"})", std::nullopt},
        {"updatedAt null", R"({"version":1,"kind":"prompt","stage":"done","updatedAt":null})", std::nullopt},
        {"version missing", R"({"kind":"prompt","stage":"done","updatedAt":"x"})", std::nullopt},
        {"kind missing", R"({"version":1,"stage":"done","updatedAt":"x"})", std::nullopt},
        {"stage missing", R"({"version":1,"kind":"prompt","updatedAt":"x"})", std::nullopt},
        {"duplicate key", R"({"version":1,"kind":"prompt","stage":"done","stage":"done","updatedAt":"x"})",
         std::nullopt},
        {"version as text", R"({"version":"1","kind":"prompt","stage":"done","updatedAt":"x"})", std::nullopt},
        {"negative version", R"({"version":-1,"kind":"prompt","stage":"done","updatedAt":"x"})", std::nullopt},
        {"fractional version", R"({"version":1.5,"kind":"prompt","stage":"done","updatedAt":"x"})", std::nullopt},
        {"version past 32 bits", R"({"version":4294967296,"kind":"prompt","stage":"done","updatedAt":"x"})",
         std::nullopt},
        {"errorCode a number", R"({"version":1,"kind":"prompt","stage":"done","errorCode":5,"updatedAt":"x"})",
         std::nullopt},
        {"language a number", R"({"version":1,"kind":"prompt","stage":"done","language":2,"updatedAt":"x"})",
         std::nullopt},
        {"kind a number", R"({"version":1,"kind":0,"stage":"done","updatedAt":"x"})", std::nullopt},
        {"not an object", R"([1,"prompt","done","x"])", std::nullopt},
        {"not JSON", "version: 1", std::nullopt},
        {"text not UTF-8", "{\"version\":1,\"kind\":\"prompt\",\"stage\":\"done\",\"updatedAt\":\"\xff\"}",
         std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.text), c.expected);
    }
}

TEST(PipelineStateFile, UnreadableFilesCountAsNoState) {
    // The padding below adds cap - size + 1 blanks to these bytes, which makes cap + 1 in all
    // whatever the length of the encoded state.
    const std::string valid = encode(full_state());
    // Valid JSON padded past the cap: refused for its size, not its content.
    std::string padded = valid + std::string(atomic::kPipelineJsonCap - valid.size() + 1, ' ');

    TempDir dir;
    // A complete, valid state: if read_state() followed the link in the table, it would return
    // this state and the case would fail.
    write_file(dir / "elsewhere.json", valid);
    struct Case {
        const char* name;
        // Puts the case's obstacle into a folder that is otherwise empty; doing nothing gives the
        // missing file.
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"missing", [](const fs::path&) {}},
        {"larger than 1 MiB", [&](const fs::path& f) { write_file(f / "pipeline.json", padded); }},
        {"symbolic link", [&](const fs::path& f) { fs::create_symlink(dir / "elsewhere.json", f / "pipeline.json"); }},
        {"folder", [](const fs::path& f) { fs::create_directory(f / "pipeline.json"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a folder named after it, so nothing left by one case can answer for the
        // next.
        fs::path folder = dir / c.name;
        fs::create_directory(folder);
        c.make(folder);
        EXPECT_EQ(read_state(folder), std::nullopt);
    }

    // At exactly the cap the same padding still reads.
    fs::path at_cap = dir / "at cap";
    fs::create_directory(at_cap);
    // Cutting the text to the cap drops just the last blank. Together with the refusal of cap + 1
    // bytes this pins the limit as inclusive.
    write_file(at_cap / "pipeline.json", padded.substr(0, atomic::kPipelineJsonCap));
    EXPECT_EQ(read_state(at_cap), full_state());
}

// The folder must already exist and be a real one. Creating it on demand would bring back a
// recording that was moved away during processing.
TEST(PipelineStateFile, WriteRefusesAGoneOrLinkedFolder) {
    TempDir dir;
    Result<void> gone = write_state(dir / "trashed", full_state());
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().code(), "io_error");
    EXPECT_EQ(gone.error().message(), "NotFound");
    EXPECT_FALSE(fs::exists(dir / "trashed"));

    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "linked");
    Result<void> linked = write_state(dir / "linked", full_state());
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().code(), "io_error");
    EXPECT_EQ(linked.error().message(), "symlink");
    // Empty means that neither pipeline.json nor a temporary file was written through the link
    // before the refusal.
    EXPECT_TRUE(fs::is_empty(dir / "real"));
}

}  // namespace
}  // namespace tolvarin::pipeline_state
