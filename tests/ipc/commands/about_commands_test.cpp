/*
 * Runs the About pane's commands by name with JSON arguments through a dispatcher, and checks the
 * JSON answer together with what reached the fakes. The fixture shares its fakes with the
 * dispatcher, so a test can change a fake's reply between two runs and read its records
 * afterwards. Where a command must be refused, the test also checks that the fake's record did not
 * grow.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/notices/sbom_url.h"
#include "fakes/fake_opener.h"
#include "fakes/fake_window_ports.h"
#include "ipc/commands/command_test_support.h"
#include "support/temp_dir.h"

namespace tolvarin::test {
namespace {

namespace fs = std::filesystem;

// The About pane's commands with a resource folder, Downloads and a save
// dialog in a temporary folder.
struct AboutCommands : ::testing::Test {
    TempDir dir;
    std::shared_ptr<RecordingShellPorts> app = std::make_shared<RecordingShellPorts>();
    std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
    std::shared_ptr<FakeWindowPorts> windows = std::make_shared<FakeWindowPorts>();
    // Stays null until the constructor body has set the folders on the shell fake and created
    // them.
    std::unique_ptr<ipc::CommandDispatcher> dispatcher;

    // The notices folder is created empty, so a test starts without a licences file or an SBOM and
    // writes the ones it needs.
    AboutCommands() {
        app->resources = dir / "resources";
        app->downloads = dir / "Downloads";
        fs::create_directories(dir / "resources" / "notices");
        fs::create_directories(dir / "Downloads");
        dispatcher = std::make_unique<ipc::CommandDispatcher>(ipc::CommandServices{
            .app = app,
            .opener = opener,
            .windows = windows,
            .build = {.version = "1.3.0", .download_base = "https://downloads.example"},
        });
    }
    // The default is an empty JSON object, which also stands for a call that leaves out an
    // optional argument such as the tab of open_settings.
    Called run(const char* name, std::string args = "{}") { return call(*dispatcher, name, std::move(args)); }
    fs::path notices() const { return dir / "resources" / "notices"; }
};

TEST_F(AboutCommands, LicensesAnswerTheFileAsTextOrNull) {
    // A missing file is a successful null, not an error. This run has to come before the first
    // write_file.
    EXPECT_EQ(run("licenses").answer, (ipc::Answer{true, "null"}));
    write_file(notices() / "licenses.json", R"([{"name":"whisper.cpp","license":"MIT"}])");
    EXPECT_EQ(run("licenses").body(), R"([{"name":"whisper.cpp","license":"MIT"}])");
    // The bytes 0xFF and 0xFE never occur in UTF-8, so the file exists but is not text and must
    // give an error instead of a broken answer.
    write_file(notices() / "licenses.json", "\xff\xfe");
    EXPECT_EQ(run("licenses").answer.json, R"({"code":"io_error","message":"InvalidData"})");
}

TEST_F(AboutCommands, SaveSbomCopiesTheBuildsFileWhereTheUserChooses) {
    const std::string name = notices::sbom_file_name("1.3.0");
    EXPECT_EQ(name, "Tolvarin-1.3.0-linux-" + std::string(notices::kBuildArch) + "-sbom.spdx.json");
    const fs::path chosen = dir / "Downloads" / "mine.json";

    // Cancelled: nothing is written.
    write_file(notices() / "sbom.spdx.json", "{\"spdxVersion\":\"SPDX-2.3\"}\n");
    EXPECT_EQ(run("save_sbom").answer, (ipc::Answer{true, "null"}));
    ASSERT_EQ(app->save_requests.size(), 1u);
    // This refers into the fake's own list, so it is read before the next save_sbom, which can add
    // a request and move the entries.
    const share::SaveRequest& request = app->save_requests.front();
    EXPECT_EQ(request.title, "Save SBOM");
    EXPECT_EQ(request.file_name, name);
    EXPECT_EQ(request.filter_name, "SPDX JSON");
    EXPECT_EQ(request.extension, "json");
    EXPECT_EQ(request.folder, dir / "Downloads");
    EXPECT_FALSE(fs::exists(chosen));

    app->save_answer = std::optional<fs::path>(chosen);
    EXPECT_EQ(run("save_sbom").body(), chosen.string());
    EXPECT_EQ(read_file(chosen), read_file(notices() / "sbom.spdx.json"));
    // Comparing the whole list shows one reveal for the saved file and none for the cancelled run.
    EXPECT_EQ(opener->calls().reveals, std::vector<fs::path>{chosen});

    // The dialog would still answer with a path, so the error comes from the missing file and not
    // from a cancel.
    fs::remove(notices() / "sbom.spdx.json");
    EXPECT_EQ(run("save_sbom").answer.json, R"({"code":"io_error","message":"this build has no SBOM"})");
}

TEST_F(AboutCommands, LinksOpenOnlyTheirFixedHttpsAddresses) {
    struct Case {
        const char* link;
        const char* url;
    };
    const Case cases[] = {
        {"website", "https://tolvarin.app"},
        {"studio", "https://tolvarin.studio"},
        {"changelog", "https://tolvarin.app/changelog/"},
        {"openai-keys", "https://platform.openai.com/api-keys"},
        {"anthropic-keys", "https://console.anthropic.com/settings/keys"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(run("open_link", std::string(R"({"link":")") + c.link + "\"}").answer, (ipc::Answer{true, "null"}));
        EXPECT_EQ(opener->calls().links.back(), c.url);
    }
    // The count is compared because back() would still show the last accepted address after a
    // refusal.
    const std::size_t opened = opener->calls().links.size();
    EXPECT_FALSE(run("open_link", R"({"link":"https://evil.example"})").answer.ok);
    EXPECT_EQ(opener->calls().links.size(), opened);

    EXPECT_EQ(run("open_sbom_online").answer, (ipc::Answer{true, "null"}));
    // The expected address comes from the same function the test includes, so this checks that the
    // build's host and version are passed on, not how the address is formed.
    EXPECT_EQ(opener->calls().links.back(), notices::sbom_url("https://downloads.example", "1.3.0"));
}

TEST_F(AboutCommands, OpenSbomOnlineRefusesADownloadHostThatIsNotHttps) {
    // Only the opener and the build data are given here. The empty list below shows that the http
    // address is refused before the opener is asked.
    ipc::CommandDispatcher d(ipc::CommandServices{
        .opener = opener, .build = {.version = "1.3.0", .download_base = "http://downloads.example"}});
    EXPECT_EQ(call(d, "open_sbom_online").answer.json, R"({"code":"io_error","message":"not an https URL"})");
    EXPECT_TRUE(opener->calls().links.empty());
}

TEST_F(AboutCommands, MenuCommandsRunOnlyIdsOfTheTable) {
    for (const char* id : {"settings", "about", "check-updates", "close-window", "quit-app", "welcome", "new-project",
                           "import-audio", "toggle-recording", "kind:meeting", "kind:brainstorm", "kind:prompt",
                           "zoom-in", "zoom-out", "zoom-reset"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(run("menu_command", std::string(R"({"id":")") + id + "\"}").answer, (ipc::Answer{true, "null"}));
        EXPECT_EQ(windows->recorded().back(), std::string("menu ") + id);
    }
    const std::size_t ran = windows->recorded().size();
    // Ids must match exactly: "Zoom-In" differs from the accepted "zoom-in" only in case, and an
    // empty id is refused as well.
    for (const char* id : {"Zoom-In", "reload", ""}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(run("menu_command", std::string(R"({"id":")") + id + "\"}").answer.json,
                  R"({"code":"settings_error","message":"Unknown menu command"})");
    }
    EXPECT_EQ(windows->recorded().size(), ran);
}

TEST_F(AboutCommands, OpenSettingsPassesTheTabOnOrTheShellsError) {
    EXPECT_EQ(run("open_settings", R"({"tab":"models"})").answer, (ipc::Answer{true, "null"}));
    EXPECT_EQ(run("open_settings").answer, (ipc::Answer{true, "null"}));
    EXPECT_EQ(windows->recorded(), (std::vector<std::string>{"settings models", "settings (none)"}));
    windows->settings_error = "the window could not be created";
    // A null tab is a valid argument: the answer carries the shell's own message under io_error,
    // so the call got as far as the window port.
    EXPECT_EQ(run("open_settings", R"({"tab":null})").answer.json,
              R"({"code":"io_error","message":"the window could not be created"})");
}

}  // namespace
}  // namespace tolvarin::test
