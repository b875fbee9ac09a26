#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_core.h"
#include "app/left_over.h"
#include "app/watch/watcher.h"
#include "fakes/fake_deps.h"
#include "library/import/import_file.h"
#include "library/import/import_info.h"
#include "library/import/made_audio.h"
#include "recording/encoder/platform_default.h"
#include "recording/recorder/recorder.h"
#include "support/temp_dir.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;
using recording::encoder::M4aEncoder;
using recording::encoder::M4aEncoderPtr;

// The real encoder, which calls `midway` once it has taken two seconds of
// audio.
class MidwayEncoder final : public M4aEncoder {
public:
    MidwayEncoder(M4aEncoderPtr inner, std::uint32_t rate, std::function<void()> midway)
        : inner_(std::move(inner)), rate_(rate), midway_(std::move(midway)) {}

    Result<void> write(std::span<const float> samples) override {
        TRY(inner_->write(samples));
        written_ += samples.size();
        if (midway_ && written_ >= std::uint64_t{2} * rate_) std::exchange(midway_, {})();
        return {};
    }
    Result<std::uint64_t> finish() override { return inner_->finish(); }

private:
    M4aEncoderPtr inner_;
    std::uint32_t rate_;
    std::function<void()> midway_;
    std::uint64_t written_ = 0;
};

// What an end of the program that cut an import short leaves in the library
// `root`: the real import of the item runs in a library of its own, and its
// recording folder is copied into Inbox of `root` as it stands halfway
// through the encoding. Answers the folder's name.
std::string leave_cut_import(const fs::path& scratch, const fs::path& root, const import::ImportItem& item) {
    std::string name;
    recording::encoder::EncoderFactory real = recording::encoder::platform_default();
    recording::encoder::EncoderFactory cutting = [&](const fs::path& path,
                                                     std::uint32_t rate) -> Result<M4aEncoderPtr> {
        M4aEncoderPtr inner = TRY(real(path, rate));
        // The encoder is given a path into the opened recording folder;
        // the kernel names that folder.
        return std::make_unique<MidwayEncoder>(std::move(inner), rate, [&, folder = fs::canonical(path.parent_path())] {
            name = folder.filename().string();
            fs::create_directories(root / "Inbox");
            fs::copy(folder, root / "Inbox" / name, fs::copy_options::recursive);
        });
    };
    const test::FakeClock clock;
    fs::create_directories(scratch);
    auto imported = import::import_file(scratch, "Inbox", item, import::ImportSource::Watch, cutting, clock);
    EXPECT_TRUE(imported.has_value()) << imported.error().display();
    EXPECT_FALSE(name.empty()) << "the import ended before it was halfway";
    return name;
}

// Every file of the library that the recorder would take for a recording
// of its own.
std::vector<fs::path> recorder_partials(const fs::path& root) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().filename() == recording::recorder::kPartialName) found.push_back(entry.path());
    }
    return found;
}

// The next start of the program over a library that holds an import cut
// short, with the real encoder.
struct NextStart {
    test::TempDir dir;
    fs::path root = dir / "Library";
    fs::path watched = dir / "Watched";
    test::FakeDeps fake{dir / "data"};
    std::shared_ptr<AppCore> core;

    void start() {
        Deps deps = fake.deps();
        deps.encoder = recording::encoder::platform_default();
        core = AppCore::create(test::memory_settings(root), std::move(deps));
    }
};

// A file of the watched folder whose import the end cut short is imported
// once at the next start: the folder the cut import left is gone, never
// taken for an interrupted recording, and the file's one recording is in the
// minute it had taken.
TEST(CutImport, WatchedFileCutByTheEndIsImportedOnceAtTheNextStart) {
    NextStart next;
    fs::create_directories(next.watched);
    const fs::path source = test::ffmpeg(next.watched / "Call.wav", test::tone(16000, 6));
    const std::string cut =
        leave_cut_import(next.dir / "Scratch", next.root, import::ImportItem{source.string(), "Call", ""});
    ASSERT_FALSE(cut.empty());

    next.start();
    ASSERT_TRUE(next.core->set_watch(next.watched.string(), true, RecordingType::Meeting).has_value());
    watch::Watcher watcher(next.core, std::nullopt, [](const watch::WatchEvent&) {}, [] {}, std::nullopt);
    ASSERT_TRUE(watcher.tick());
    ASSERT_TRUE(watcher.tick());

    EXPECT_TRUE(fs::exists(next.watched / "Imported" / "Inbox" / "Call.wav"));
    auto entries = next.core->list_recordings("Inbox");
    ASSERT_TRUE(entries.has_value()) << entries.error().display();
    ASSERT_EQ(entries->size(), 1u);
    const storage::RecordingEntry& entry = entries->front();
    EXPECT_EQ(entry.folder, cut);
    ASSERT_TRUE(entry.imported.has_value());
    EXPECT_EQ(entry.imported->source, import::ImportSource::Watch);
    EXPECT_EQ(entry.duration_ms, 6000u);
    EXPECT_TRUE(recorder_partials(next.root).empty());
    EXPECT_FALSE(fs::exists(next.root / "Inbox" / cut / std::string(import::kImportingName)));
    EXPECT_EQ(next.fake.spawner.pending(), 1u);
    next.fake.spawner.drop_all();
}

// An import asked for at the very start waits for the folders of imports
// cut short to be cleared, so its own folder, still being filled, is never
// taken for one of them.
TEST(CutImport, ImportAtTheStartIsNotTakenForOneCutShort) {
    NextStart next;
    const fs::path source = test::ffmpeg(next.dir / "Call.wav", test::tone(16000, 6));
    const import::ImportItem item{source.string(), "Call", "2024-05-01T09:30"};
    ASSERT_EQ(leave_cut_import(next.dir / "Scratch", next.root, item), "20240501-0930");

    next.start();
    auto outcome = next.core->import_recordings(import::ImportRequest{"Inbox", RecordingType::Meeting, "auto", {item}},
                                                import::ImportSource::File);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
    EXPECT_TRUE(outcome->failed.empty()) << outcome->failed.front().message;
    EXPECT_EQ(outcome->folders, std::vector<std::string>{"20240501-0930"});
    auto entries = next.core->list_recordings("Inbox");
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_TRUE(entries->front().imported.has_value());
    EXPECT_EQ(entries->front().duration_ms, 6000u);
    next.fake.spawner.drop_all();
}

// A start's look over the library removes only the cut imports of the
// library's own folders and finds only its own interrupted recordings,
// whichever folder is a link to one outside, or is swapped for one while
// the look is under way. Outside the library, a folder holds the same two
// recordings: a cut import and an interrupted one.
TEST(LookOver, RemovesCutImportsAndFindsInterruptedRecordingsOnlyInTheLibrary) {
    const std::string kImporting(import::kImportingName);
    const std::string kPartial(recording::recorder::kPartialName);
    struct Case {
        const char* name;
        // Lays out the library `root` beside the folder `outside`.
        std::function<void(const fs::path& root, const fs::path& outside)> lay_out;
        // What happens to a project once the look has opened it.
        std::function<void(const fs::path& project, const fs::path& outside)> meanwhile;
        // The library's cut import, below the root, that is gone after.
        const char* gone;
        // The interrupted recordings found, below the root; not looked at
        // when none.
        std::optional<std::vector<std::string>> interrupted;
    };
    const auto recordings = [&](const fs::path& project) {
        fs::create_directories(project / "20250101-1200");
        fs::create_directories(project / "20250101-1300");
        test::write_file(project / "20250101-1200" / kImporting, "bytes");
        test::write_file(project / "20250101-1300" / kPartial, "bytes");
    };
    const Case cases[] = {
        {"a real project", [&](const fs::path& root, const fs::path&) { recordings(root / "Inbox"); }, {}, "Inbox/20250101-1200",
         std::vector<std::string>{"Inbox/20250101-1300"}},
        {"a project that is a link",
         [](const fs::path& root, const fs::path& outside) {
             fs::create_directories(root);
             fs::create_directory_symlink(outside, root / "Inbox");
         },
         {}, nullptr, std::vector<std::string>{}},
        {"recording folders that are links",
         [](const fs::path& root, const fs::path& outside) {
             fs::create_directories(root / "Inbox");
             fs::create_directory_symlink(outside / "20250101-1200", root / "Inbox" / "20250101-1200");
             fs::create_directory_symlink(outside / "20250101-1300", root / "Inbox" / "20250101-1300");
         },
         {}, nullptr, std::vector<std::string>{}},
        // The look goes on in the folder it opened, now named Moved.
        {"a project swapped for a link once opened",
         [&](const fs::path& root, const fs::path&) { recordings(root / "Inbox"); },
         [](const fs::path& project, const fs::path& outside) {
             fs::rename(project, project.parent_path() / "Moved");
             fs::create_directory_symlink(outside, project);
         },
         "Moved/20250101-1200", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path root = dir / "Library";
        const fs::path outside = dir / "outside";
        recordings(outside);
        c.lay_out(root, outside);

        const LeftOver found = look_over(root, [&](const fs::path& project) {
            if (c.meanwhile) c.meanwhile(project, outside);
        });
        EXPECT_EQ(found.cleared, c.gone != nullptr);
        if (c.gone) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(root / c.gone)));
        }
        if (c.interrupted) {
            std::vector<std::string> interrupted;
            for (const fs::path& folder : found.interrupted)
                interrupted.push_back(folder.lexically_relative(root).string());
            EXPECT_EQ(interrupted, *c.interrupted);
        }
        EXPECT_TRUE(fs::is_regular_file(outside / "20250101-1200" / kImporting));
        EXPECT_TRUE(fs::is_regular_file(outside / "20250101-1300" / kPartial));
    }
}

}  // namespace
}  // namespace tolvarin
