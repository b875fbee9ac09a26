#include "app/watch/watcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/core_fixture.h"
#include "library/import/made_audio.h"
#include "support/scoped_env.h"

namespace tolvarin::watch {
namespace {

namespace fs = std::filesystem;
using test::ffmpeg;
using test::tone;

// A core with a watched folder and a Downloads folder, and what the watcher
// told: its notices and the number of offer events.
struct WatchFixture {
    test::CoreFixture f;
    fs::path watch_dir;
    fs::path downloads;
    fs::path failures;
    std::shared_ptr<std::vector<notify::Notice>> notices = std::make_shared<std::vector<notify::Notice>>();
    std::shared_ptr<int> offers = std::make_shared<int>(0);

    WatchFixture() {
        f.make();
        watch_dir = f.dir / "Watched";
        downloads = f.dir / "Downloads";
        failures = f.dir / "data" / std::string(kFailedFilesName);
        fs::create_directories(downloads);
        EXPECT_TRUE(f.core->set_watch(watch_dir.string(), true, RecordingType::Brainstorm).has_value());
    }

    Watcher watcher() {
        return Watcher(f.core, downloads, [n = notices](const WatchEvent& e) { n->push_back(notice(e)); },
                       [o = offers] { ++*o; }, failures);
    }

    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& n : *notices) out.push_back(n.title);
        return out;
    }
};

// Bumps the modification time, as a copy still under way would.
void touch(const fs::path& path, int seconds_ahead) {
    fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(seconds_ahead));
}

TEST(Watcher, SettledFilesGoToTheirProjectAndIntoImported) {
    WatchFixture w;
    const fs::path call = ffmpeg(w.watch_dir / "Call.wav", tone(16000, 1));
    fs::create_directories(w.watch_dir / "Clients");
    const fs::path memo = ffmpeg(w.watch_dir / "Clients" / "Memo.wav", tone(16000, 1));
    test::write_file(w.watch_dir / "empty.wav", "");
    fs::create_directories(w.watch_dir / "Imported" / "Inbox");
    test::write_file(w.watch_dir / "Imported" / "Inbox" / "Call.wav", "an earlier one");
    Watcher watcher = w.watcher();

    ASSERT_TRUE(watcher.tick());
    EXPECT_TRUE(w.notices->empty());
    // Still being written: the next pass sees a change and waits again.
    touch(memo, 5);
    ASSERT_TRUE(watcher.tick());
    EXPECT_EQ(w.titles(), std::vector<std::string>{"Recording found"});
    EXPECT_EQ(w.notices->front().body, "Importing \u201cCall.wav\u201d into Inbox");
    ASSERT_TRUE(watcher.tick());
    EXPECT_EQ(w.notices->back().body, "Importing \u201cMemo.wav\u201d into Clients");
    ASSERT_TRUE(watcher.tick());
    EXPECT_EQ(w.notices->size(), 2u);

    EXPECT_TRUE(fs::exists(w.watch_dir / "Imported" / "Inbox" / "Call 2.wav"));
    EXPECT_EQ(test::read_file(w.watch_dir / "Imported" / "Inbox" / "Call.wav"), "an earlier one");
    EXPECT_TRUE(fs::exists(w.watch_dir / "Imported" / "Clients" / "Memo.wav"));
    EXPECT_FALSE(fs::exists(call));
    EXPECT_TRUE(fs::exists(w.watch_dir / "empty.wav"));
    for (const char* project : {"Inbox", "Clients"}) {
        SCOPED_TRACE(project);
        const auto folders = test::CoreFixture::entries(w.f.root() / project);
        ASSERT_FALSE(folders.empty());
        const auto info = import::read_info(w.f.root() / project / folders.back());
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->source, import::ImportSource::Watch);
    }
    EXPECT_EQ(w.f.fake.spawner.pending(), 2u);
}

// A failed import is announced once and tried again only once the file has
// changed, also after a restart of the watcher.
TEST(Watcher, FailedFileWaitsUntilItChangesAcrossRestarts) {
    WatchFixture w;
    const fs::path bad = ffmpeg(w.watch_dir / "voice.ogg", tone(48000, 1) + " -c:a libopus");
    {
        Watcher watcher = w.watcher();
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(watcher.tick());
    }
    ASSERT_EQ(w.titles(), (std::vector<std::string>{"Recording found", "Could not import a recording"}));
    EXPECT_EQ(w.notices->back().body, "\u201cvoice.ogg\u201d: Tolvarin can't decode this kind of audio");

    Watcher restarted = w.watcher();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(restarted.tick());
    EXPECT_EQ(w.notices->size(), 2u);

    // The same name, now a file the import can read.
    ffmpeg(w.f.dir / "fixed.ogg", tone(48000, 1) + " -c:a libvorbis");
    fs::rename(w.f.dir / "fixed.ogg", bad);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(restarted.tick());
    EXPECT_EQ(w.titles().size(), 3u);
    EXPECT_TRUE(fs::exists(w.watch_dir / "Imported" / "Inbox" / "voice.ogg"));
}

// An imported file that cannot be moved into "Imported" is not imported
// again at every pass nor at the next start; the user is told once.
TEST(Watcher, FileThatCannotBeMovedIsNotImportedAgain) {
    WatchFixture w;
    ffmpeg(w.watch_dir / "Call.wav", tone(16000, 1));
    test::write_file(w.watch_dir / "Imported", "a file where the folder should be");
    {
        Watcher watcher = w.watcher();
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(watcher.tick());
    }
    Watcher restarted = w.watcher();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(restarted.tick());
    EXPECT_EQ(w.titles(), (std::vector<std::string>{"Recording found", "Could not import a recording"}));
    auto recordings = test::CoreFixture::entries(w.f.root() / "Inbox");
    std::erase_if(recordings, [](const std::string& name) { return name.starts_with('.'); });
    EXPECT_EQ(recordings.size(), 1u);
    EXPECT_TRUE(fs::exists(w.watch_dir / "Call.wav"));
}

TEST(Watcher, DownloadsOfferOnlyNewFilesSinceTheSnapshot) {
    WatchFixture w;
    ASSERT_TRUE(w.f.core->set_offer_downloads(true).has_value());
    ffmpeg(w.downloads / "old.mp3", tone(16000, 1));
    Watcher watcher = w.watcher();
    ASSERT_TRUE(watcher.tick());  // the snapshot
    ffmpeg(w.downloads / "talk.mp3", tone(16000, 1));
    ASSERT_TRUE(watcher.tick());
    EXPECT_EQ(*w.offers, 0);
    ASSERT_TRUE(watcher.tick());
    EXPECT_EQ(*w.offers, 1);
    ASSERT_EQ(w.notices->size(), 1u);
    EXPECT_EQ(w.notices->back().title, "Recording received");
    EXPECT_EQ(w.notices->back().body,
              "\u201ctalk.mp3\u201d is ready to import. Open Tolvarin to choose its project.");
    const auto offered = w.f.core->take_import_offers();
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].file, "talk.mp3");

    ffmpeg(w.downloads / "a.wav", tone(16000, 1));
    ffmpeg(w.downloads / "b.wav", tone(16000, 1));
    ASSERT_TRUE(watcher.tick());
    ASSERT_TRUE(watcher.tick());
    ASSERT_TRUE(watcher.tick());
    EXPECT_EQ(*w.offers, 2);
    EXPECT_EQ(w.notices->back().body, "2 recordings are ready to import. Open Tolvarin to choose their project.");

    // Off and on again: what arrived meanwhile belongs to the new snapshot.
    ASSERT_TRUE(w.f.core->set_offer_downloads(false).has_value());
    ASSERT_TRUE(watcher.tick());
    ffmpeg(w.downloads / "meanwhile.wav", tone(16000, 1));
    ASSERT_TRUE(w.f.core->set_offer_downloads(true).has_value());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(watcher.tick());
    EXPECT_EQ(*w.offers, 2);
}

TEST(WatcherThread, PassesUntilTheHandleGoes) {
    WatchFixture w;
    ffmpeg(w.watch_dir / "Call.wav", tone(16000, 1));
    {
        WatcherThread thread(w.watcher(), std::chrono::milliseconds(20));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(w.watch_dir / "Imported" / "Inbox" / "Call.wav") &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_TRUE(fs::exists(w.watch_dir / "Imported" / "Inbox" / "Call.wav"));
    const auto seen = w.notices->size();
    ffmpeg(w.watch_dir / "Later.wav", tone(16000, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(w.notices->size(), seen);
}

// Passes brought forward by changes never shorten the settling wait: a file
// is taken only once it has been seen unchanged for the whole gap.
TEST(Watcher, SettlingWaitsTheWholeGapHoweverOftenItPasses) {
    WatchFixture w;
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    Watcher watcher(w.f.core, w.downloads, [](const WatchEvent&) {}, [] {}, w.failures, kPassPeriod,
                    [now] { return *now; });
    const fs::path call = ffmpeg(w.watch_dir / "Call.wav", tone(16000, 1));
    struct Step {
        std::chrono::milliseconds advance;
        bool change;
        bool settled;
    };
    const std::vector<Step> steps = {
        {std::chrono::milliseconds(0), false, false},     // first seen
        {std::chrono::milliseconds(200), false, false},   // an event's pass, too soon
        {std::chrono::milliseconds(2700), false, false},  // 2.9 s after it was first seen
        {std::chrono::milliseconds(100), true, false},    // it changed: the wait starts again
        {std::chrono::milliseconds(2999), false, false},
        {std::chrono::milliseconds(1), false, true},      // unchanged for the whole gap
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        *now += steps[i].advance;
        if (steps[i].change) touch(call, 5);
        EXPECT_EQ(watcher.settled(call), steps[i].settled) << "step " << i;
    }
}

// A new file in the watched folder brings the next pass forward: with a
// period far longer than the test, only the inotify event can start it.
TEST(WatcherThread, NewFileStartsAPassRightAway) {
    WatchFixture w;
    fs::create_directories(w.watch_dir / "Clients");
    auto passes = std::make_shared<std::atomic<int>>(0);
    WatcherThread thread(w.watcher(), std::chrono::hours(1), [passes] { ++*passes; });
    // The thread sets its watches once it runs, which nothing outside it
    // shows, and a file dropped before then is no news to it. Every new file
    // after then is: files are dropped until one has started a pass, which
    // the hour between passes cannot have.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; passes->load() == 0 && std::chrono::steady_clock::now() < deadline; ++i) {
        ffmpeg(w.watch_dir / "Clients" / ("Memo " + std::to_string(i) + ".wav"), tone(16000, 1));
        const auto noticed_by = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (passes->load() == 0 && std::chrono::steady_clock::now() < noticed_by) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_GE(passes->load(), 1);
}

// A watched folder that is itself a link (~/Sync to a folder on another
// drive) is kept as written and used through the folder it leads to: the
// core mirrors the projects there, the watcher imports what is dropped in
// and moves it into "Imported", and a rename follows.
TEST(Watcher, LinkedWatchedFolderImportsWhatIsDroppedIntoIt) {
    test::CoreFixture f;
    f.make();
    for (const char* name : {"Clients", "Old"}) ASSERT_TRUE(f.core->create_project(name).has_value());
    const fs::path target = f.dir / "drive" / "Sync";
    fs::create_directories(target);
    const fs::path link = f.dir / "Sync";
    fs::create_directory_symlink(target, link);
    auto set = f.core->set_watch(link.string(), true, RecordingType::Meeting);
    ASSERT_TRUE(set.has_value()) << set.error().display();
    EXPECT_EQ(set->watch_dir, link);
    EXPECT_TRUE(set->watch_on);
    EXPECT_TRUE(fs::is_directory(target / "Clients"));

    auto notices = std::make_shared<std::vector<notify::Notice>>();
    Watcher watcher(f.core, std::nullopt, [notices](const WatchEvent& e) { notices->push_back(notice(e)); }, [] {},
                    f.dir / "data" / std::string(kFailedFilesName));
    EXPECT_FALSE(watcher.folders().empty());
    const fs::path call = ffmpeg(link / "Call.wav", tone(16000, 1));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(watcher.tick());
    ASSERT_EQ(notices->size(), 1u);
    EXPECT_EQ(notices->front().body, "Importing \u201cCall.wav\u201d into Inbox");
    EXPECT_FALSE(fs::exists(call));
    EXPECT_TRUE(fs::is_regular_file(target / "Imported" / "Inbox" / "Call.wav"));
    EXPECT_FALSE(test::CoreFixture::entries(f.root() / "Inbox").empty());
    EXPECT_TRUE(fs::is_symlink(link));

    ASSERT_TRUE(f.core->rename_project("Old", "Older").has_value());
    EXPECT_TRUE(fs::is_directory(target / "Older"));
    EXPECT_FALSE(fs::exists(target / "Old"));
}

// The watched folder is stored as written; a link on its way that is later
// pointed at the home folder, or into the library, must not make the
// watcher import and move the files found there, nor the core make project
// folders in it.
TEST(Watcher, FolderRulesHoldWhereALinkOnTheWayNowLeads) {
    test::CoreFixture f;
    f.make();
    const fs::path home = f.dir / "users" / "ann";
    fs::create_directories(home);
    test::ScopedEnv home_env("HOME", home.string());
    ASSERT_TRUE(f.core->create_project("ann").has_value());
    struct Case {
        const char* name;
        fs::path now_leads_to;  // the link's new target, holding "ann"
        const char* renamed;    // a project to rename once it leads there
        const char* created;    // and one to create
    };
    const Case cases[] = {
        {"the home folder", f.dir / "users", "Clients", "Later"},
        {"a project of the library", f.root(), "Customers", "Later still"},
    };
    for (const Case& c : cases) ASSERT_TRUE(f.core->create_project(c.renamed).has_value());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path chosen = f.dir / "elsewhere";
        const fs::path link = f.dir / "link";
        fs::create_directories(chosen);
        fs::remove(link);
        fs::create_directory_symlink(chosen, link);
        const fs::path watch_dir = link / "ann";
        ASSERT_TRUE(f.core->set_watch(watch_dir.string(), true, RecordingType::Meeting).has_value());
        auto notices = std::make_shared<std::vector<notify::Notice>>();
        Watcher watcher(f.core, std::nullopt, [notices](const WatchEvent& e) { notices->push_back(notice(e)); },
                        [] {}, f.dir / "data" / std::string(kFailedFilesName));
        ASSERT_FALSE(watcher.folders().empty());
        EXPECT_EQ(watcher.folders().front(), fs::canonical(watch_dir));

        fs::remove(link);
        fs::create_directory_symlink(c.now_leads_to, link);
        const fs::path call = ffmpeg(c.now_leads_to / "ann" / "Call.wav", tone(16000, 1));
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(watcher.tick());
        EXPECT_TRUE(notices->empty());
        EXPECT_TRUE(fs::exists(call));
        EXPECT_FALSE(fs::exists(c.now_leads_to / "ann" / "Imported"));
        EXPECT_TRUE(watcher.folders().empty());

        ASSERT_TRUE(f.core->create_project(c.created).has_value());
        const std::string new_name = std::string(c.renamed) + " renamed";
        ASSERT_TRUE(f.core->rename_project(c.renamed, new_name).has_value());
        EXPECT_FALSE(fs::exists(c.now_leads_to / "ann" / c.created));
        EXPECT_FALSE(fs::exists(c.now_leads_to / "ann" / new_name));
        fs::remove(call);
    }
}

TEST(Watcher, EndsWithTheCore) {
    WatchFixture w;
    Watcher watcher = w.watcher();
    w.f.core.reset();
    EXPECT_FALSE(watcher.tick());
}

}  // namespace
}  // namespace tolvarin::watch
