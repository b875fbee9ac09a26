// The real program on a private desktop, driven by the probe pages of
// tests/fixtures/shell_dist through the real bridge. Each finding of a page
// becomes a project folder in the library.
#include <gtest/gtest.h>

#include <algorithm>

#include "shell/desktop/desktop_session.h"

namespace tolvarin::test {
namespace {

using namespace std::chrono_literals;

const std::string kProgram = TOLVARIN_PROBE_APP;

// Copies the pages' pictures where the test run keeps its output.
void keep_snapshots(const DesktopSession& desktop, const std::string& test) {
    const std::filesystem::path out = std::filesystem::path(TOLVARIN_TEST_OUTPUT) / test;
    std::filesystem::create_directories(out);
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(desktop.snapshots(), ec))
        std::filesystem::copy_file(e.path(), out / e.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing, ec);
    std::filesystem::copy_file(desktop.log(), out / "program.log", std::filesystem::copy_options::overwrite_existing,
                               ec);
}

std::string log_of(const DesktopSession& desktop) { return read_file(desktop.log()); }

TEST(DesktopProgram, FirstRunShowsWelcomeAndPagesReachTheCoreThroughTheBridge) {
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    const pid_t program = desktop.launch(kProgram);
    ASSERT_GT(program, 0);

    // languages and get_settings answered through the ipc scheme; a shell
    // command the welcome window is not granted is refused; the bridge
    // object cannot be replaced; the page never left the program's origin.
    EXPECT_TRUE(desktop.wait_project("stayed home")) << log_of(desktop);
    EXPECT_TRUE(desktop.wait_project("bridge 100")) << log_of(desktop);
    // Answered either way: with the settings, or refused by a build that
    // does not carry the command.
    EXPECT_TRUE(desktop.wait_project("settings ok", 1s) || desktop.wait_project("settings refused", 1s));
    EXPECT_TRUE(desktop.wait_project("acl refused", 5s));
    EXPECT_TRUE(desktop.wait_project("bridge frozen", 5s));
    EXPECT_TRUE(desktop.wait_project("inline script blocked", 5s));

    // The first report after a change reaches every window, also those
    // whose pages began listening only after it was sent.
    for (const char* label : {"main", "settings", "welcome", "popup", "pill", "snip"})
        EXPECT_TRUE(desktop.wait_project(std::string("event ") + label, 20s)) << label << "\n" << log_of(desktop);

    // The welcome window is the only one shown on a first run.
    EXPECT_FALSE(desktop.wait_project("main shown", 500ms));
    // Every page was drawn; the pictures go with the test's output.
    for (const char* label : {"main", "settings", "welcome", "popup", "pill", "snip"})
        EXPECT_TRUE(desktop.wait_snapshot(label)) << label;

    EXPECT_EQ(desktop.stop(program, 15s), 0);
    keep_snapshots(desktop, "first_run");
}

TEST(DesktopProgram, SecondLaunchRaisesTheFirstAndOffersItsFiles) {
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    const pid_t first = desktop.launch(kProgram);
    ASSERT_TRUE(desktop.wait_project("event main")) << log_of(desktop);

    const pid_t bare = desktop.launch(kProgram);
    EXPECT_EQ(desktop.wait_exit(bare, 20s), 0);
    EXPECT_TRUE(desktop.wait_project("main shown", 20s)) << log_of(desktop);

    const std::filesystem::path audio = std::filesystem::path(TOLVARIN_FIXTURES) / "m4a" / "fragmented.m4a";
    const pid_t with_file = desktop.launch(kProgram, {audio.string()});
    EXPECT_EQ(desktop.wait_exit(with_file, 20s), 0);
    EXPECT_TRUE(desktop.wait_project("offer 1", 20s)) << log_of(desktop);

    EXPECT_EQ(desktop.stop(first, 15s), 0);
    keep_snapshots(desktop, "second_launch");
}

TEST(DesktopProgram, LocalStorageSurvivesARestart) {
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    const pid_t first = desktop.launch(kProgram);
    ASSERT_TRUE(desktop.wait_project("stayed home")) << log_of(desktop);
    EXPECT_FALSE(desktop.wait_project("storage kept", 10ms));
    ASSERT_EQ(desktop.stop(first, 15s), 0);

    const pid_t second = desktop.launch(kProgram);
    EXPECT_TRUE(desktop.wait_project("storage kept")) << log_of(desktop);
    EXPECT_EQ(desktop.stop(second, 15s), 0);
}

TEST(DesktopProgram, AStartWithoutADocumentsFolderEndsWith101BeforeAnyWindow) {
    DesktopSession desktop;
    // No user-dirs entry and a home that is no absolute path: no Documents.
    const pid_t program = desktop.launch(kProgram, {}, {{"HOME", "relative-home"}});
    EXPECT_EQ(desktop.wait_exit(program, 30s), 101) << log_of(desktop);
    EXPECT_FALSE(std::filesystem::exists(desktop.snapshots() / "welcome.png"));
}

}  // namespace
}  // namespace tolvarin::test
