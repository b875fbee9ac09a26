/*
 * Checks how `read_document` finds and reads a recording's output or transcript. The root, project
 * and folder names are checked first, then the file is picked, for an output with the help of the
 * stored pipeline state, and read under a size cap and as strict UTF-8. Refusals come back as an
 * `AppError`, whose code and message are both compared. The fixture prepares one recording folder
 * per test, and several tests change its files step by step, so their order counts.
 */
#include "library/documents/read_document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/pipeline_state/pipeline_state.h"
#include "support/temp_dir.h"

namespace tolvarin::documents {
namespace {

namespace fs = std::filesystem;
using Kind = AppError::Kind;
using test::TempDir;
using test::write_file;

constexpr const char* kProject = "Clients";
constexpr const char* kFolder = "20240501-0930";
// The largest file that is still read; one more byte is refused.
constexpr std::size_t kFourMiB = 4 * 1024 * 1024;

// A library root with one recording folder, Clients/20240501-0930.
class ReadDocument : public ::testing::Test {
protected:
    // The members are constructed before this body runs, so `root_` can be used here although it
    // is declared last.
    ReadDocument() { fs::create_directories(dir()); }

    fs::path dir() const { return root_ / kProject / kFolder; }
    const fs::path& root() const { return root_.path(); }

    // Stores the state through the real writer and leaves the output name unset, so the kind
    // decides which document is meant. The ASSERT inside ends only this helper, not the test that
    // calls it.
    void write_state(RecordingType kind) {
        PipelineState state;
        state.kind = kind;
        state.stage = PipelineStage::Done;
        state.updated_at = "2024-05-01T10:00:00";
        ASSERT_TRUE(pipeline_state::write_state(dir(), state).has_value());
    }

    TempDir root_;
};

TEST_F(ReadDocument, RefusesWhatNamesNoRealRecordingFolder) {
    fs::create_directories(root() / "Linked");
    // The link leads to a real recording folder that holds a transcript, so a refusal comes from
    // the link and not from a missing file. The same goes for the project link below.
    fs::create_directory_symlink(dir(), root() / "Linked" / "20240501-0931");
    fs::create_directory_symlink(root() / kProject, root() / "Alias");
    fs::create_directories(root() / kProject / "notes");
    write_file(dir() / "transcript.md", "words");

    struct Case {
        const char* name;
        fs::path root;
        std::string project;
        std::string folder;
        Kind code;
        std::string message;
    };
    // Bad roots and bad project names have their own codes. From there on, the refusals share one
    // code and message, whether the folder is missing, linked or wrongly named. The "clients" row
    // matters on file systems that ignore letter case, where the folder would open under that
    // name.
    const Case cases[] = {
        {"relative root", "library", kProject, kFolder, Kind::InvalidRoot, "The root folder must be an absolute path"},
        {"bad project name", root(), "..", kFolder, Kind::InvalidProjectName, "Project name must not contain \"..\""},
        {"reserved project name", root(), "con", kFolder, Kind::InvalidProjectName, "\"con\" is a reserved system name"},
        {"not a recording folder name", root(), kProject, "notes", Kind::RecordingNotFound,
         "That recording does not exist"},
        {"missing folder", root(), kProject, "20240501-0932", Kind::RecordingNotFound, "That recording does not exist"},
        {"missing project", root(), "Other", kFolder, Kind::RecordingNotFound, "That recording does not exist"},
        {"project in another letter case", root(), "clients", kFolder, Kind::RecordingNotFound,
         "That recording does not exist"},
        {"linked recording folder", root(), "Linked", "20240501-0931", Kind::RecordingNotFound,
         "That recording does not exist"},
        {"linked project folder", root(), "Alias", kFolder, Kind::RecordingNotFound, "That recording does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = read_document(c.root, c.project, c.folder, DocKind::Transcript);
        ASSERT_FALSE(doc.has_value());
        EXPECT_EQ(doc.error().kind(), c.code);
        EXPECT_EQ(doc.error().message(), c.message);
    }
}

TEST_F(ReadDocument, OutputIsTheWrittenDocumentTheFolderHolds) {
    // The folder has no stored state yet, so no file name can be given in the message.
    auto no_state = read_document(root(), kProject, kFolder, DocKind::Output);
    ASSERT_FALSE(no_state.has_value());
    EXPECT_EQ(no_state.error().code(), "document_not_found");
    EXPECT_EQ(no_state.error().message(), "No output has been written for this recording yet");

    // With a state the kind tells which file is awaited, and the message names it.
    write_state(RecordingType::Prompt);
    auto nothing = read_document(root(), kProject, kFolder, DocKind::Output);
    ASSERT_FALSE(nothing.has_value());
    EXPECT_EQ(nothing.error().code(), "document_not_found");
    EXPECT_EQ(nothing.error().message(), "prompt.md has not been written yet");

    // A write-again as a prompt that failed: the summary is still there.
    write_file(dir() / "summary.md", "the summary left in place");
    auto left = read_document(root(), kProject, kFolder, DocKind::Output);
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(*left, (RecordingDoc{"summary.md", dir() / "summary.md", "the summary left in place"}));

    // Both documents exist now, and the one that matches the stored kind is taken before the one
    // left over.
    write_file(dir() / "prompt.md", "# Do this\n");
    auto prompt = read_document(root(), kProject, kFolder, DocKind::Output);
    ASSERT_TRUE(prompt.has_value());
    EXPECT_EQ(*prompt, (RecordingDoc{"prompt.md", dir() / "prompt.md", "# Do this\n"}));

    // The files are unchanged; the new kind alone switches the answer back to the summary.
    write_state(RecordingType::Brainstorm);
    auto summary = read_document(root(), kProject, kFolder, DocKind::Output);
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->file, "summary.md");

    // A state that cannot be parsed is treated like none at all. Both documents are in the folder,
    // but neither is guessed at.
    write_file(dir() / "pipeline.json", "{ damaged");
    auto damaged = read_document(root(), kProject, kFolder, DocKind::Output);
    ASSERT_FALSE(damaged.has_value());
    EXPECT_EQ(damaged.error().message(), "No output has been written for this recording yet");
}

TEST_F(ReadDocument, TranscriptWithinTheSizeCapAndAsUtf8) {
    struct Case {
        const char* name;
        std::string content;
        std::optional<std::string> error;  // the io_error word, or nothing for a read
    };
    // The cap is inclusive, and an empty file is a successful read with empty content. Invalid
    // UTF-8 is an error here and is not replaced, unlike in the title reader. One literal is split
    // before "e" because that letter would otherwise belong to the hex escape.
    const Case cases[] = {
        {"exactly 4 MiB", std::string(kFourMiB, 'a'), std::nullopt},
        {"one byte over 4 MiB", std::string(kFourMiB + 1, 'a'), "too_large"},
        {"empty", "", std::nullopt},
        {"UTF-8 text", "# Transcript\n\nGr\xc3\xbc\xc3\x9f" "e \xe2\x80\xa6", std::nullopt},
        {"invalid UTF-8", "caf\xe9", "invalid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir() / "transcript.md", c.content);
        auto doc = read_document(root(), kProject, kFolder, DocKind::Transcript);
        if (c.error) {
            ASSERT_FALSE(doc.has_value());
            EXPECT_EQ(doc.error().code(), "io_error");
            // The message of these read errors is the bare word, with no sentence around it.
            EXPECT_EQ(doc.error().message(), *c.error);
        } else {
            ASSERT_TRUE(doc.has_value()) << doc.error().display();
            EXPECT_EQ(doc->file, "transcript.md");
            EXPECT_EQ(doc->content, c.content);
        }
    }
}

TEST_F(ReadDocument, RefusesLinkedAndSpecialFiles) {
    TempDir outside;
    write_file(outside / "secret.md", "elsewhere");
    fs::create_symlink(outside / "secret.md", dir() / "transcript.md");
    auto linked = read_document(root(), kProject, kFolder, DocKind::Transcript);
    ASSERT_FALSE(linked.has_value());
    // A sentence, not the bare refusal of the guarded read.
    EXPECT_EQ(linked.error(), AppError::io(std::string(kDocumentLink)));
    EXPECT_EQ(linked.error().message(),
              "This document is a link to another file, and Tolvarin opens only files kept in the recording folder");

    // Removes the link itself; the file it points to stays.
    fs::remove(dir() / "transcript.md");
    fs::create_directory(dir() / "transcript.md");
    auto folder = read_document(root(), kProject, kFolder, DocKind::Transcript);
    ASSERT_FALSE(folder.has_value());
    // A folder under the document's name is a read error, while a name with nothing behind it,
    // tested next, is `document_not_found`.
    EXPECT_EQ(folder.error(), AppError::io("not_regular"));

    fs::remove(dir() / "transcript.md");
    auto missing = read_document(root(), kProject, kFolder, DocKind::Transcript);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code(), "document_not_found");
    EXPECT_EQ(missing.error().message(), "transcript.md has not been written yet");
}

// Links are refused below the root, but the root itself may be one.
TEST_F(ReadDocument, ARootReachedThroughALinkKeepsTheGivenPath) {
    TempDir elsewhere;
    const fs::path link = elsewhere / "library";
    fs::create_directory_symlink(root(), link);
    write_file(dir() / "transcript.md", "hello");

    auto doc = read_document(link, kProject, kFolder, DocKind::Transcript);
    ASSERT_TRUE(doc.has_value()) << doc.error().display();
    // The path is built from the root as it was given. A resolved path would show the user a place
    // they did not choose.
    EXPECT_EQ(doc->path, link / kProject / kFolder / "transcript.md");
    EXPECT_EQ(doc->content, "hello");
}

TEST(RecordingDocJson, KeysInOrderAndKindWireNames) {
    const RecordingDoc doc{"summary.md", "/lib/Inbox/20240501-0930/summary.md", "# Hi"};
    EXPECT_EQ(json::dump_compact(to_json(doc)),
              R"({"file":"summary.md","path":"/lib/Inbox/20240501-0930/summary.md","content":"# Hi"})");

    // Each kind must survive the way to its name and back; the two checks after the loop fix the
    // names themselves, which a round trip alone would not.
    for (DocKind kind : {DocKind::Output, DocKind::Transcript}) {
        EXPECT_EQ(parse_doc_kind(doc_kind_wire(kind)), kind);
    }
    EXPECT_EQ(doc_kind_wire(DocKind::Output), "output");
    EXPECT_EQ(doc_kind_wire(DocKind::Transcript), "transcript");
    // The names are matched with their letter case, so a capital gives no kind.
    EXPECT_EQ(parse_doc_kind("Output"), std::nullopt);
}

}  // namespace
}  // namespace tolvarin::documents
