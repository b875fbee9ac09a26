/*
 * Runs the recording operations of the app core on folders laid out by hand: listing, trashing,
 * archiving, revealing and reading documents. A test builds a CoreFixture, adds recordings under
 * its root with make_recording, then calls the core and checks both the answer and what is left on
 * disk. A job shows in two places, the stage in the recording's state file and its key in the
 * core's in-flight set. The tests change the two separately, so a queued, ended or interrupted job
 * can be staged without running a pipeline.
 */
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core_fixture.h"
#include "app/library/recording_listing.h"
#include "core/pipeline_state/pipeline_state.h"
#include "core/storage/archive.h"
#include "fakes/app_core_access.h"
#include "fakes/fake_opener.h"
#include "fakes/fake_trash.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;
using Kind = AppError::Kind;
using test::AppCoreAccess;
using test::CoreFixture;

// A name the core accepts as a recording folder, unlike "notes" further down. It sorts before
// "20250101-0900", so in a newest-first list of those two it stands at index 1.
constexpr const char* kOld = "20250101-0800";

// Creates root/project/folder, and the project folder with it, without going through the core. A
// state file is written only when a stage is given; without one the folder stays empty.
fs::path make_recording(CoreFixture& f, const std::string& project, const std::string& folder,
                        std::optional<PipelineStage> stage = std::nullopt) {
    const fs::path dir = f.root() / project / folder;
    fs::create_directories(dir);
    if (stage) {
        PipelineState s;
        s.stage = *stage;
        s.updated_at = "2025-01-01T08:00:00";
        // EXPECT, not ASSERT: the ASSERT macros return without a value and so do not compile in a
        // function that returns a path.
        EXPECT_TRUE(pipeline_state::write_state(dir, s).has_value());
    }
    return dir;
}

// Adds or removes a job's mark under the set's own lock. Both ways go through folder_key, so the
// erase finds the entry that the insert made.
void mark_in_flight(CoreFixture& f, const fs::path& dir, bool in) {
    AppCoreAccess::in_flight(*f.core).with_locked([&](InFlightSet& set) {
        if (in) {
            set.insert(folder_key(dir));
        } else {
            set.erase(folder_key(dir));
        }
    });
}

// No job is in flight at first, so the two unfinished stages can only be leftovers and must list
// as failed. The finished recording is untouched by that rule.
TEST(RecordingOperations, AJobThatEndedWithTheProgramListsAsInterrupted) {
    CoreFixture f;
    f.make();
    const fs::path transcribing = make_recording(f, "Clients", "20250101-0800", PipelineStage::Transcribing);
    make_recording(f, "Clients", "20250101-0900", PipelineStage::Transforming);
    make_recording(f, "Clients", "20250101-1000", PipelineStage::Done);

    auto listed = f.core->list_recordings("Clients");
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 3u);
    // The list is newest first: 1000 (done) at index 0, 0900 (transforming) at 1 and 0800
    // (transcribing) at 2. The two unfinished ones are therefore checked at 1 and 2.
    EXPECT_EQ((*listed)[0].stage, PipelineStage::Done);
    for (std::size_t i : {1u, 2u}) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*listed)[i].stage, PipelineStage::Failed);
        EXPECT_EQ((*listed)[i].error_code, "pipeline_interrupted");
        EXPECT_EQ((*listed)[i].error_message, "Processing was interrupted; Retry to finish");
    }
    // The file keeps what the job wrote.
    EXPECT_EQ(pipeline_state::read_state(transcribing)->stage, PipelineStage::Transcribing);

    // Once a retry is queued, the real stage shows again.
    mark_in_flight(f, transcribing, true);
    listed = f.core->list_recordings("Clients");
    ASSERT_TRUE(listed.has_value());
    // Index 2 is the 0800 recording just marked. Its error code is gone because the interruption
    // was worked out for the earlier list and not stored.
    EXPECT_EQ((*listed)[2].stage, PipelineStage::Transcribing);
    EXPECT_FALSE((*listed)[2].error_code.has_value());
}

// The listing reads each pipeline.json first and looks at the running jobs
// after: a job that writes its last state and ends between the two lists as
// it ended, not as interrupted. The two halves are taken apart here so that
// the job ends exactly between them.
TEST(RecordingOperations, AJobThatEndsWhileTheListingReadsListsAsItEnded) {
    // The state a job writes last. An error code is present only for the failed ending, and a
    // message is written only along with a code.
    struct Case {
        const char* name;
        PipelineStage last;
        std::optional<std::string> error_code;
    };
    const Case cases[] = {
        {"done", PipelineStage::Done, std::nullopt},
        {"failed", PipelineStage::Failed, "transform_failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreFixture f;
        f.make();
        const fs::path dir = make_recording(f, "Clients", kOld, PipelineStage::Transforming);
        // The mark has to be in place before the entries are read, so that the first half sees a
        // job that is really running.
        mark_in_flight(f, dir, true);

        // First half of the listing: the entry is read while the state file still says
        // Transforming. From here on this copy is out of date as soon as the job writes again.
        std::vector<storage::RecordingEntry> entries = storage::list_recordings(f.root(), "Clients").value();
        ASSERT_EQ(entries.size(), 1u);
        ASSERT_EQ(entries[0].stage, PipelineStage::Transforming);

        // The job's end: its last state and document, then it leaves the set.
        PipelineState last;
        last.stage = c.last;
        last.error_code = c.error_code;
        if (c.error_code) last.error_message = "The writer failed";
        last.updated_at = "2025-01-01T08:05:00";
        // The last state is written before the mark is removed. The other way round there would be
        // a moment with an unfinished stage and no job, which is just what an interrupted job
        // looks like.
        ASSERT_TRUE(pipeline_state::write_state(dir, last).has_value());
        if (c.last == PipelineStage::Done) {
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before the second half looks for it.
            std::ofstream(dir / "summary.md") << "# Summary\n";
        }
        mark_in_flight(f, dir, false);

        // Second half: the stale entry says Transforming, but its job has left the set. The entry
        // must be brought up to date in place from what is on disk now, not turned into
        // pipeline_interrupted.
        AppCoreAccess::settle_unfinished(*f.core, f.root(), entries);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].stage, c.last);
        EXPECT_EQ(entries[0].error_code, c.error_code);
        // The summary was written after the first read, so a true value here shows that the output
        // flag is refreshed together with the stage. The failed case wrote no summary and stays
        // false.
        EXPECT_EQ(entries[0].has_output, c.last == PipelineStage::Done);
        EXPECT_EQ(entries[0].folder, kOld);
        EXPECT_EQ(entries[0].path, f.root() / "Clients" / kOld);
    }
}

// Both operations must refuse a case with the same error kind, and a refusal must leave the
// recording as it was.
TEST(RecordingOperations, TrashAndArchiveRefuseBusyOrMissingRecordings) {
    CoreFixture f;
    f.make();
    const fs::path queued = make_recording(f, "Clients", kOld, PipelineStage::Transcribing);
    mark_in_flight(f, queued, true);
    fs::create_directories(f.root() / "Clients" / "notes");
    // The link has a valid recording name and leads to a real recording, so only the check for
    // links can refuse it. "notes" is the reverse, a real folder with a name that does not fit.
    fs::create_directory_symlink(queued, f.root() / "Clients" / "20250101-0900");
    test::FakeTrash trash;

    struct Case {
        const char* name;
        std::string project;
        std::string folder;
        Kind error;
    };
    // The first case asks for "clients" while the job was marked under "Clients": the project name
    // has to be matched to the folder on disk before the busy check, or the job would be missed.
    const std::vector<Case> cases = {
        {"queued job", "clients", kOld, Kind::RecordingBusy},
        {"no such folder", "Clients", "20250101-1200", Kind::RecordingNotFound},
        {"not a recording folder name", "Clients", "notes", Kind::RecordingNotFound},
        {"a link to a recording", "Clients", "20250101-0900", Kind::RecordingNotFound},
        {"no such project", "Nowhere", kOld, Kind::ProjectNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto trashed = f.core->trash_recording_with(c.project, c.folder, trash);
        ASSERT_FALSE(trashed.has_value());
        EXPECT_EQ(trashed.error().kind(), c.error);
        auto archived = f.core->set_recording_archived(c.project, c.folder, true);
        ASSERT_FALSE(archived.has_value());
        EXPECT_EQ(archived.error().kind(), c.error);
    }
    // One FakeTrash serves all the cases, so this single check covers every refused trash call
    // above.
    EXPECT_TRUE(trash.trashed().empty());
    EXPECT_FALSE(archive::is_archived(queued));
    // Neither operation reports.
    EXPECT_TRUE(f.fake.sink->statuses().empty());

    // Unarchiving is allowed while the job runs.
    ASSERT_TRUE(archive::set_archived(queued, true, f.fake.clock->now_local()).has_value());
    // The archive mark was set directly on the folder, because the core refuses to archive while
    // the job is marked. Only the direction of the change differs between this call and the
    // refused ones.
    auto unarchived = f.core->set_recording_archived("Clients", kOld, false);
    ASSERT_TRUE(unarchived.has_value()) << unarchived.error().display();
    EXPECT_FALSE(archive::is_archived(queued));
}

// Here nothing is put in the in-flight set: the recording is busy because it is being recorded.
// The status gives the folder name, and a start without a project puts it in the inbox.
TEST(RecordingOperations, TheRunningRecordingIsBusyToo) {
    CoreFixture f;
    f.make();
    ASSERT_TRUE(f.core->start().has_value());
    const std::string folder = *f.core->status().dir;
    test::FakeTrash trash;
    auto trashed = f.core->trash_recording_with("inbox", folder, trash);
    ASSERT_FALSE(trashed.has_value());
    EXPECT_EQ(trashed.error().kind(), Kind::RecordingBusy);
    // Ends the recording so that the fixture is not torn down while it still runs.
    ASSERT_TRUE(f.core->discard().has_value());
}

// Walks one recording through archive, reveal and trash, in that order because the last step
// removes it from the project.
TEST(RecordingOperations, TrashArchiveAndRevealAnIdleRecording) {
    CoreFixture f;
    f.make();
    const fs::path dir = make_recording(f, "Clients", kOld, PipelineStage::Done);
    make_recording(f, "Clients", "20250101-0900", PipelineStage::Done);

    auto archived = f.core->set_recording_archived("CLIENTS", kOld, true);
    ASSERT_TRUE(archived.has_value());
    ASSERT_EQ(archived->size(), 2u);
    // The answer is the project's list after the change, archived recordings included. The older
    // recording is at index 1, and its path has the spelling on disk although the request said
    // "CLIENTS".
    EXPECT_TRUE((*archived)[1].archived);
    EXPECT_EQ((*archived)[1].path, f.root() / "Clients" / kOld);

    test::FakeOpener opener;
    ASSERT_TRUE(f.core->reveal_recording("clients", kOld, opener).has_value());
    EXPECT_EQ(opener.calls().paths, (std::vector<fs::path>{dir}));
    auto missing = f.core->reveal_recording("Clients", "20250101-1200", opener);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), Kind::RecordingNotFound);

    test::FakeTrash trash(f.dir / "bin");
    fs::create_directories(f.dir / "bin");
    auto remaining = f.core->trash_recording_with("Clients", kOld, trash);
    ASSERT_TRUE(remaining.has_value());
    // The answer again reflects the change: of the two recordings only 0900 is left, and the trash
    // received the full path of the other.
    ASSERT_EQ(remaining->size(), 1u);
    EXPECT_EQ((*remaining)[0].folder, "20250101-0900");
    EXPECT_EQ(trash.trashed(), (std::vector<fs::path>{dir}));
}

TEST(RecordingOperations, DocumentsAreReadUnderTheCurrentRoot) {
    CoreFixture f;
    f.make();
    const fs::path dir = make_recording(f, "Clients", kOld, PipelineStage::Done);
    test::write_file(dir / "summary.md", "# Summary\n");
    auto doc = f.core->read_document("Clients", kOld, documents::DocKind::Output);
    ASSERT_TRUE(doc.has_value()) << doc.error().display();
    EXPECT_EQ(doc->file, "summary.md");
    EXPECT_EQ(doc->content, "# Summary\n");
    // The recording exists but holds only a summary, so the error concerns the document and not
    // the recording.
    auto transcript = f.core->read_document("Clients", kOld, documents::DocKind::Transcript);
    ASSERT_FALSE(transcript.has_value());
    EXPECT_EQ(transcript.error().kind(), Kind::DocumentNotFound);
}

}  // namespace
}  // namespace tolvarin
