#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "app/core_fixture.h"
#include "app/quick_core_adapter.h"
#include "fakes/fake_spawners.h"
#include "fakes/fake_tray_host.h"
#include "recording/quick/recording_shell.h"
#include "shell/tray/tray.h"

namespace tolvarin::shell::tray {
namespace {

// The tray over the real core and controller, its tasks and posts waiting
// in queues until the test runs them.
struct TrayOverCore {
    test::CoreFixture f;
    std::shared_ptr<QuickCoreAdapter> core;
    std::shared_ptr<quick::QuickController> controller;
    std::shared_ptr<test::FakeTrayHost> host = std::make_shared<test::FakeTrayHost>();
    test::QueueSpawner main_loop, pool;
    std::atomic<int> exits{0};
    std::atomic<int> quits_asked{0};
    // Runs at the exit, before it is counted.
    std::function<void()> on_exit = [] {};
    std::shared_ptr<Tray> tray;

    TrayOverCore() {
        f.make();
        core = std::make_shared<QuickCoreAdapter>(f.core);
        controller = quick::QuickController::create(core, std::make_shared<test::RecordingShell>());
        tray = Tray::create(host, TrayParts{
                                      .controller = controller,
                                      .core = core,
                                      .post = main_loop.spawn(),
                                      .spawn = pool.spawn(),
                                      .show_main = [] {},
                                      .exit =
                                          [this] {
                                              on_exit();
                                              ++exits;
                                          },
                                      .quitting = [this] { ++quits_asked; },
                                  });
    }
};

// The tray's Quit over the real core: the recording is finished and its job
// queued before the program is told to end.
TEST(TrayQuit, WhileRecordingTheRecordingIsStoppedAndQueuedBeforeTheExit) {
    TrayOverCore t;
    test::CoreFixture& f = t.f;
    auto& host = t.host;
    auto& pool = t.pool;
    auto& exits = t.exits;
    std::atomic<bool> stopped_before_exit{false};
    t.on_exit = [&] { stopped_before_exit = !f.core->status().recording; };
    ASSERT_TRUE(t.tray->install(f.core->settings(), f.core->status()).has_value());

    ASSERT_TRUE(f.core->start().has_value());
    const auto folder = f.root() / "Inbox" / f.core->status().dir.value();
    host->choose("quit");
    EXPECT_EQ(pool.run_all(), 1u);

    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(stopped_before_exit);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "audio.m4a"));
    EXPECT_EQ(f.fake.spawner.pending(), 1u);
    EXPECT_TRUE(f.error_codes().empty());
}

// The program's end counts its bound from the moment Quit is asked, so
// the tray says so before its stop begins: a stop that waits on a sound
// server is then inside the bound, whichever road asked for Quit (the menu,
// or a key and the session through the tray).
TEST(TrayQuit, TellsThatQuitWasAskedBeforeItsStopRuns) {
    const std::function<void(Tray&, test::FakeTrayHost&)> roads[] = {
        [](Tray&, test::FakeTrayHost& host) { host.choose("quit"); },
        [](Tray& tray, test::FakeTrayHost&) { tray.quit(); },
    };
    for (std::size_t road = 0; road < std::size(roads); ++road) {
        SCOPED_TRACE(road);
        TrayOverCore t;
        ASSERT_TRUE(t.tray->install(t.f.core->settings(), t.f.core->status()).has_value());
        ASSERT_TRUE(t.f.core->start().has_value());

        roads[road](*t.tray, *t.host);
        // The stop is held in the task queue: nothing of it has run.
        EXPECT_TRUE(t.f.core->status().recording);
        EXPECT_EQ(t.quits_asked, 1);
        EXPECT_EQ(t.exits, 0);

        EXPECT_EQ(t.pool.run_all(), 1u);
        EXPECT_FALSE(t.f.core->status().recording);
        EXPECT_EQ(t.exits, 1);
        EXPECT_EQ(t.quits_asked, 1);
    }
}

// A recording started from the tray and ended by Quit keeps everything
// captured up to the click, exactly as Stop at the same moment does: the
// mixer and the encoder are drained before the program is told to end.
TEST(TrayQuit, KeepsAsMuchOfTheRecordingAsStopAtTheSameMoment) {
    // One fragment of the recorder's file at 48 kHz.
    constexpr std::size_t kFragment = 2 * 48000;
    constexpr std::size_t kBlock = 4800;
    constexpr int kBlocks = 25;
    struct Case {
        const char* name;
        const char* item;
        int exits;
    };
    const Case cases[] = {{"stop", "stop", 0}, {"quit", "quit", 1}};
    std::optional<std::size_t> stopped_length;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrayOverCore t;
        test::CoreFixture& f = t.f;
        auto& host = t.host;
        auto& pool = t.pool;
        auto& controller = t.controller;
        ASSERT_TRUE(t.tray->install(f.core->settings(), f.core->status()).has_value());
        host->choose("start");
        ASSERT_EQ(pool.run_all(), 1u);
        ASSERT_TRUE(f.core->status().recording);
        ASSERT_EQ(controller->state(), quick::FsmState::Recording);

        // The last blocks arrive just before the click.
        const auto mic = f.fake.mic->opened().at(0);
        const auto system = f.fake.system->opened().at(0);
        for (int i = 0; i < kBlocks; ++i) {
            ASSERT_TRUE(mic->push(std::vector<float>(kBlock, 0.25f)));
            ASSERT_TRUE(system->push(std::vector<float>(kBlock, 0.125f)));
        }
        host->choose(c.item);
        ASSERT_EQ(pool.run_all(), 1u);

        EXPECT_EQ(t.exits, c.exits);
        EXPECT_FALSE(f.core->status().recording);
        EXPECT_EQ(controller->state(), quick::FsmState::Idle);
        EXPECT_EQ(f.fake.spawner.pending(), 1u);
        EXPECT_TRUE(f.error_codes().empty());
        std::size_t length = 0;
        {
            std::lock_guard lock(f.fake.encoder_log->mutex);
            EXPECT_TRUE(f.fake.encoder_log->finished);
            length = f.fake.encoder_log->samples.size();
        }
        EXPECT_EQ(length, kBlock * kBlocks);
        if (!stopped_length) stopped_length = length;
        EXPECT_LE(stopped_length.value() - std::min(stopped_length.value(), length), kFragment);
    }
}

}  // namespace
}  // namespace tolvarin::shell::tray
