/*
 * Runs the update commands against a scripted back-end and checks the path from idle through
 * available to ready and on to installing. Each test edits the script before the command that
 * reads it. The recording core is part of the picture: a running recording blocks an install, and
 * a running install blocks a new recording.
 */
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "app/core_fixture.h"
#include "fakes/scripted_update_backend.h"
#include "ipc/commands/command_test_support.h"
#include "ipc/updater/updates.h"

namespace tolvarin::test {
namespace {

using ipc::UpdateState;

// Expected both before and after a check: knowing of an offer is not enough, the package itself
// must be there.
constexpr const char* kNotDownloaded =
    R"({"code":"update_failed","message":"Could not update Tolvarin: No update has been downloaded"})";
constexpr const char* kBusy =
    R"({"code":"update_busy","message":"Finish or stop the recording and wait until it is processed, then restart to update"})";

// The update commands over a core of fakes and a scripted back-end that
// offers 1.4.0.
struct UpdateCommands : ::testing::Test, CoreFixture {
    // Shared with the updater, so a test can change the script between two commands and read
    // afterwards what was installed.
    std::shared_ptr<ScriptedUpdateBackend> backend = std::make_shared<ScriptedUpdateBackend>();
    std::shared_ptr<updater::Updates> updates =
        std::make_shared<updater::Updates>(backend, updater::UpdatesConfig{.current = "1.3.0", .emit = {}});
    std::unique_ptr<ipc::CommandDispatcher> dispatcher;

    // The core is made first because the dispatcher's services take a copy of its pointer. The
    // scripted offer 1.4.0 is above the current 1.3.0, so a check finds something unless a test
    // replaces the script.
    UpdateCommands() {
        make();
        backend->set([](auto& s) {
            s.check = std::optional<updater::UpdateOffer>{updater::UpdateOffer{"1.4.0", "https://u/p", "sig"}};
        });
        dispatcher = std::make_unique<ipc::CommandDispatcher>(ipc::CommandServices{.core = core, .updates = updates});
    }
    Called run(const char* name) { return call(*dispatcher, name); }
};

TEST_F(UpdateCommands, StatusCheckAndDownloadAnswerTheUpdateStatus) {
    EXPECT_EQ(run("update_status").answer.json,
              R"({"current":"1.3.0","state":"idle","version":null,"received":0,"total":null,"error":null})");
    EXPECT_EQ(run("check_for_update").body()["state"], "available");
    // The chunk sizes add up to the total, 4 + 3 = 7, which is why the status below reports 7
    // received of 7.
    backend->set([](auto& s) {
        s.chunks = {4, 3};
        s.total = 7;
    });
    EXPECT_EQ(run("download_update").answer.json,
              R"({"current":"1.3.0","state":"ready","version":"1.4.0","received":7,"total":7,"error":null})");
    EXPECT_EQ(run("update_status").body()["state"], "ready");
}

// Covers two ways to fail: a download with no offer known, and a check the back-end cannot
// complete.
TEST_F(UpdateCommands, DownloadBeforeACheckAndAFailedCheckAnswerUpdateFailed) {
    EXPECT_EQ(run("download_update").answer.json,
              R"({"code":"update_failed","message":"Could not update Tolvarin: No update to download; check for updates first"})");
    backend->set([](auto& s) { s.check = std::unexpected(std::string("Could not resolve host: u")); });
    const Called failed = run("check_for_update");
    EXPECT_FALSE(failed.answer.ok);
    EXPECT_EQ(failed.answer.json,
              R"({"code":"update_failed","message":"Could not update Tolvarin: Could not resolve host: u"})");
    // The failure stays in the status after the command has answered, so a later reader still
    // learns of it.
    EXPECT_EQ(run("update_status").body()["error"], "Could not update Tolvarin: Could not resolve host: u");
}

TEST_F(UpdateCommands, InstallAnswersNotDownloadedOrBusyAndInstallsNothing) {
    EXPECT_EQ(run("install_update").answer.json, kNotDownloaded);
    ASSERT_EQ(run("check_for_update").body()["state"], "available");
    EXPECT_EQ(run("install_update").answer.json, kNotDownloaded);

    // No chunks are scripted here, and the download still ends as ready; the test needs the state,
    // not the bytes.
    ASSERT_EQ(run("download_update").body()["state"], "ready");
    // A running recording is what makes the install busy.
    ASSERT_TRUE(core->start().has_value());
    EXPECT_EQ(run("install_update").answer.json, kBusy);
    // The refusal has to come before the back-end is asked to install.
    EXPECT_TRUE(backend->installed.empty());
    // The package is still held for later.
    ASSERT_TRUE(core->stop().has_value());
    EXPECT_EQ(updates->status().state, UpdateState::Ready);
}

// Stops the install halfway on purpose, tries to record in that gap, then lets it finish.
TEST_F(UpdateCommands, NoRecordingStartsWhileTheUpdateInstalls) {
    ASSERT_TRUE(updates->check().has_value());
    ASSERT_TRUE(updates->download().has_value());
    // Set before the command is sent; otherwise the install could be over before the test reaches
    // the wait below.
    backend->set([](auto& s) { s.hold_install = true; });
    bool handled = false;
    std::future<ipc::Answer> answer = call_async(*dispatcher, "install_update", "{}", &handled);
    ASSERT_TRUE(handled);
    // Returns once the install is under way, so the start that follows falls inside it without any
    // sleeping.
    backend->wait_in_install();

    // Between the busy check and the restart a start is refused, so no
    // recording can be cut off by the restart.
    Result<recording::recorder::RecordingStatus> started = core->start();
    ASSERT_FALSE(started.has_value());
    // The refusal uses the code for a recording already running, although the status below shows
    // that none is.
    EXPECT_EQ(started.error().code(), "already_recording");
    EXPECT_FALSE(core->status().recording);

    // Must come before answer.get(), which would otherwise wait for an install that is still held.
    backend->set([](auto& s) { s.hold_install = false; });
    // The scripted restart comes back, which only a test does.
    EXPECT_EQ(answer.get().json, "null");
    EXPECT_EQ(backend->installed.size(), 1u);
    EXPECT_EQ(backend->restarts, 1);
    // Once the install command has answered, recording is possible again.
    EXPECT_TRUE(core->start().has_value());
}

// With no updater in the services the answer is a bare JSON string and not the usual object with
// code and message.
TEST(UpdateCommandsUnmanaged, AMissingUpdaterIsRefusedByTheIpcLayer) {
    ipc::CommandDispatcher d(ipc::CommandServices{});
    EXPECT_EQ(call(d, "update_status").answer, (ipc::Answer{false, R"("state not managed for field `updates` on command `update_status`")"}));
}

}  // namespace
}  // namespace tolvarin::test
