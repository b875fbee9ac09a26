#include <atomic>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "app/core_fixture.h"
#include "app/quick_core_adapter.h"
#include "fakes/fake_spawners.h"
#include "fakes/fake_tray_host.h"
#include "recording/quick/recording_shell.h"
#include "shell/tray/tray.h"

namespace tolvarin::shell::tray {
namespace {

// The tray's Quit over the real core: the recording is finished and its job
// queued before the program is told to end.
TEST(TrayQuit, WhileRecordingTheRecordingIsStoppedAndQueuedBeforeTheExit) {
    test::CoreFixture f;
    f.make();
    auto core = std::make_shared<QuickCoreAdapter>(f.core);
    auto controller = quick::QuickController::create(core, std::make_shared<test::RecordingShell>());
    auto host = std::make_shared<test::FakeTrayHost>();
    test::QueueSpawner main_loop, pool;
    std::atomic<int> exits{0};
    std::atomic<bool> stopped_before_exit{false};
    auto tray = Tray::create(host, TrayParts{
                                       .controller = controller,
                                       .core = core,
                                       .post = main_loop.spawn(),
                                       .spawn = pool.spawn(),
                                       .show_main = [] {},
                                       .exit =
                                           [&] {
                                               stopped_before_exit = !f.core->status().recording;
                                               ++exits;
                                           },
                                   });
    ASSERT_TRUE(tray->install(f.core->settings(), f.core->status()).has_value());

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

}  // namespace
}  // namespace tolvarin::shell::tray
