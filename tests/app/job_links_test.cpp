#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/core_fixture.h"
#include "core/pipeline_state/pipeline_state.h"
#include "recording/m4a_test_support.h"
#include "support/link_races.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;
using Stage = PipelineStage;

constexpr const char* kSwappedFolder = "20250314-0930";

PipelineState state_of_an_earlier_run() {
    PipelineState state;
    state.stage = Stage::Done;
    state.output = "summary.md";
    state.language = "en";
    state.updated_at = "2025-03-14T09:31:00";
    return state;
}

pipeline::PipelineJob clients_job(const fs::path& root) {
    return pipeline::PipelineJob{
        .root = root, .project = "Clients", .folder = kSwappedFolder, .language = std::nullopt, .kind = RecordingType::Meeting};
}

// A recording of the project Clients with a second of real audio, and
// outside the library a folder holding the same names (the user's notes, and
// another library's recording of the same folder name with its transcript and
// document) that a swap puts in place of the project or the recording folder.
struct Swappable {
    test::CoreFixture f;
    fs::path project;
    fs::path folder;
    fs::path outside;
    std::map<std::string, std::string> before;

    Swappable() {
        f.make();
        project = f.root() / "Clients";
        folder = project / kSwappedFolder;
        fs::create_directories(folder);
        test::m4a::encode_file(folder / "audio.m4a", 48000, test::m4a::sine(48000, 1.0, 440.0, 0.3f));
        EXPECT_TRUE(pipeline_state::write_state(folder, state_of_an_earlier_run()).has_value());

        outside = f.dir / "outside";
        (void)test::user_notes_in(outside);
        fs::create_directories(outside / kSwappedFolder);
        fs::copy_file(folder / "audio.m4a", outside / kSwappedFolder / "audio.m4a");
        fs::copy_file(folder / "pipeline.json", outside / kSwappedFolder / "pipeline.json");
        test::write_file(outside / kSwappedFolder / "transcript.md", "# Transcript\n\nanother recording's words\n");
        test::write_file(outside / kSwappedFolder / "summary.md", "# Summary\n\nanother recording's summary\n");
        before = test::tree_of(outside);
    }

    // The project or the recording folder moved aside and a link to its
    // namesake outside put in its place.
    fs::path swap(bool whole_project) {
        const fs::path swapped = whole_project ? project : folder;
        test::swap_for_link(swapped, whole_project ? outside : outside / kSwappedFolder);
        return swapped;
    }

    static void put_back(const fs::path& swapped) {
        fs::remove(swapped);
        fs::rename(swapped.string() + ".aside", swapped);
    }

    std::optional<PipelineState> state() const { return pipeline_state::read_state(folder); }
};

// A project or recording folder swapped for a link to an outside folder of
// the same names before the job is queued, before it starts, or at a moment
// of its run: the queue refuses the link, or the job works on in the folder
// it opened, or fails; nothing outside is created, changed or removed, and
// what the job wrote is in the library's own folder.
TEST(JobLinks, AFolderSwappedForALinkGetsNothingOfTheJobOutside) {
    enum class When { BeforeQueuing, BeforeTheJobStarts, DuringTheRun };
    struct Case {
        const char* name;
        When when;
        bool whole_project;
        // DuringTheRun: the swap comes inside the job's report with this
        // index (0 transcribing, 1 the transcriber's progress while it
        // holds its answer, 2 transforming).
        std::size_t at_report = 0;
        bool writer_fails;
        Stage reported;  // the job's last report
        Stage on_disk;   // the library's pipeline.json at the end
    };
    // Before queuing there is no job: the earlier run's state stays.
    const Case cases[] = {
        {"project before queuing", When::BeforeQueuing, true, 0, false, Stage::Done, Stage::Done},
        {"project before the job starts", When::BeforeTheJobStarts, true, 0, false, Stage::Failed,
         Stage::Transcribing},
        {"project as the job reports transcribing", When::DuringTheRun, true, 0, false, Stage::Done, Stage::Done},
        {"project while the transcriber holds its answer", When::DuringTheRun, true, 1, false, Stage::Done,
         Stage::Done},
        {"project as the job reports transforming", When::DuringTheRun, true, 2, false, Stage::Done, Stage::Done},
        {"project before the writer fails", When::DuringTheRun, true, 2, true, Stage::Failed, Stage::Failed},
        {"recording folder while the transcriber holds its answer", When::DuringTheRun, false, 1, false,
         Stage::Done, Stage::Done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Swappable lib;
        if (c.writer_fails) lib.f.fake.providers->fail_transform_with(AppError(AppError::Kind::TransformRefused));

        std::optional<fs::path> swapped;
        if (c.when == When::BeforeQueuing) swapped = lib.swap(c.whole_project);
        const Result<void> queued = lib.f.core->enqueue(clients_job(lib.f.root()), false);
        if (c.when == When::BeforeQueuing) {
            EXPECT_FALSE(queued.has_value());
            if (!queued) {
                EXPECT_EQ(queued.error(), AppError::io("symlink"));
            }
            EXPECT_EQ(lib.f.fake.spawner.accepted(), 0u);
        } else {
            ASSERT_TRUE(queued.has_value()) << queued.error().display();
            if (c.when == When::BeforeTheJobStarts) swapped = lib.swap(c.whole_project);
            lib.f.fake.sink->set_hook([&] {
                if (!swapped && lib.f.fake.sink->pipelines().size() == c.at_report) {
                    swapped = lib.swap(c.whole_project);
                }
            });
            EXPECT_EQ(lib.f.fake.spawner.run_all(), 1u);
            lib.f.fake.sink->set_hook({});
            const auto reports = lib.f.fake.sink->pipelines();
            ASSERT_FALSE(reports.empty());
            EXPECT_EQ(reports.back().stage, c.reported);
        }
        ASSERT_TRUE(swapped.has_value());
        EXPECT_EQ(test::tree_of(lib.outside), lib.before);

        Swappable::put_back(*swapped);
        const auto state = lib.state();
        ASSERT_TRUE(state.has_value());
        EXPECT_EQ(state->stage, c.on_disk);
        if (c.reported != Stage::Done || c.when == When::BeforeQueuing) continue;
        EXPECT_EQ(test::read_file(lib.folder / "summary.md"), "# Summary\n\nA short summary.\n");
        EXPECT_TRUE(test::read_file(lib.folder / "transcript.md").starts_with("# Transcript\n\n"));
    }
}

// The project swapped for a link and back again and again while jobs of
// its recording are queued, transcribe and write: each is refused or ends,
// done or failed, and nothing outside is created, changed or removed. Which
// jobs the queue refuses depends on when the swaps come, so each is checked,
// never their number.
TEST(JobLinks, AProjectSwappedAgainAndAgainWhileItsJobsRunGetsNothingOutside) {
    using namespace std::chrono_literals;
    constexpr int kJobs = 16;
    Swappable lib;
    lib.f.fake.providers->set_chunk_text([](const auto&) {
        std::this_thread::sleep_for(20ms);
        return std::string("words");
    });
    // Each report waits a moment, so that the writes between them meet
    // swaps too.
    lib.f.fake.sink->set_hook([] { std::this_thread::sleep_for(2ms); });
    {
        test::FolderSwapper swapper(lib.project, lib.outside);
        ASSERT_TRUE(swapper.wait_for_swap());
        for (int i = 0; i < kJobs; ++i) {
            SCOPED_TRACE("job " + std::to_string(i));
            const std::size_t accepted = lib.f.fake.spawner.accepted();
            const Result<void> queued = lib.f.core->enqueue(clients_job(lib.f.root()), false);
            if (!queued) {
                // The link, or the moment between the swap's moves when the
                // name holds nothing.
                EXPECT_TRUE(queued.error() == AppError::io("symlink") || queued.error() == AppError::from_errno(ENOENT))
                    << queued.error().display();
                EXPECT_EQ(lib.f.fake.spawner.accepted(), accepted);
                continue;
            }
            const std::size_t before = lib.f.fake.sink->pipelines().size();
            EXPECT_EQ(lib.f.fake.spawner.run_all(), 1u);
            const auto reports = lib.f.fake.sink->pipelines();
            ASSERT_GT(reports.size(), before);
            EXPECT_TRUE(reports.back().stage == Stage::Done || reports.back().stage == Stage::Failed);
        }
    }
    lib.f.fake.sink->set_hook({});
    EXPECT_EQ(test::tree_of(lib.outside), lib.before);
}

}  // namespace
}  // namespace tolvarin
