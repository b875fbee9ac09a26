#include "core/platform/xdg_opener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/private_session_bus.h"
#include "support/scoped_env.h"
#include "support/stand_in_xdg_open.h"
#include "support/temp_dir.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;

// A library with one recording, and an xdg-open of our own first on PATH that
// records its arguments instead of opening anything.
class XdgOpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(recording);
        test::write_file(summary, "# Notes");
    }

    // The argument vector xdg-open was started with; empty when it was not
    // started within five seconds.
    std::vector<std::string> xdg_open_args() {
        const auto starts = xdg_open.wait_starts(1);
        return starts.empty() ? std::vector<std::string>{} : starts.front();
    }

    // Looks without waiting, so it shows that nothing was started only where no start can still be
    // on its way.
    bool xdg_open_started() const { return !xdg_open.starts().empty(); }

    test::TempDir dir;
    test::StandInXdgOpen xdg_open{dir / "tools"};
    fs::path library = dir / "Library";
    fs::path recording = library / "Inbox" / "20240501-0930 a";
    fs::path summary = recording / "summary.md";
    XdgOpener opener{[this] { return std::vector<fs::path>{library}; }};
};

TEST_F(XdgOpenerTest, OpensALinkWithXdgOpen) {
    // The scheme is accepted in upper case, and the link arrives unchanged as a single argument,
    // blank included.
    ASSERT_TRUE(opener.open_link("HTTPS://example.com/a b?c=d").has_value());
    EXPECT_EQ(xdg_open_args(), std::vector<std::string>{"HTTPS://example.com/a b?c=d"});
}

TEST_F(XdgOpenerTest, OpensAPathInsideTheLibrary) {
    ASSERT_TRUE(opener.open_path(recording).has_value());
    EXPECT_EQ(xdg_open_args(), std::vector<std::string>{recording.string()});
}

TEST_F(XdgOpenerTest, OpensTheResolvedPath) {
    // Shortcut leads to Inbox, so a path given through Shortcut has to reach xdg-open as the real
    // path under Inbox.
    fs::create_directory_symlink(library / "Inbox", library / "Shortcut");
    ASSERT_TRUE(opener.open_path(library / "Shortcut" / recording.filename() / "summary.md").has_value());
    EXPECT_EQ(xdg_open_args(), std::vector<std::string>{summary.string()});
}

TEST_F(XdgOpenerTest, RefusalsStartNothing) {
    struct Case {
        const char* name;
        // The lambdas below capture nothing and so convert to this pointer, which lets one table
        // drive all three methods.
        Result<void> (*call)(XdgOpener&, const fs::path&);
        fs::path argument;
        const char* message;
    };
    const auto link = [](XdgOpener& o, const fs::path& p) { return o.open_link(p.string()); };
    const auto open = [](XdgOpener& o, const fs::path& p) { return o.open_path(p); };
    const auto reveal = [](XdgOpener& o, const fs::path& p) { return o.reveal(p); };
    // The file exists, so its refusal below comes from where it is and not from its absence.
    test::write_file(dir / "outside.txt", "x");
    const Case cases[] = {
        {"file link", link, "file:///etc/passwd", "Only web and mail links can be opened"},
        {"script link", link, "javascript:alert(1)", "Only web and mail links can be opened"},
        {"option as link", link, "--help", "Only web and mail links can be opened"},
        {"open outside the library", open, dir / "outside.txt", "That location is outside the library"},
        {"open relative path", open, "Library/Inbox", "Only absolute paths can be opened"},
        {"reveal outside the library", reveal, "/etc/passwd", "That location is outside the library"},
        {"reveal missing file", reveal, library / "nope", "That location could not be found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = c.call(opener, c.argument);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), AppError::Kind::Io);
        EXPECT_EQ(result.error().message(), c.message);
    }
    // Refusals are decided before anything starts; the program cannot show up later.
    EXPECT_FALSE(xdg_open_started());
}

TEST_F(XdgOpenerTest, RootsAreAskedOnEveryCall) {
    std::vector<fs::path> roots = {dir / "Exports"};
    fs::create_directory(dir / "Exports");
    XdgOpener following([&roots] { return roots; });

    // The recording lies outside Exports but inside the library. Once roots is reassigned, the
    // same opener has to accept it, so it may not hold on to the first answer.
    EXPECT_EQ(following.open_path(recording).error().message(), "That location is outside the library");
    roots = {library};
    ASSERT_TRUE(following.open_path(recording).has_value());
    EXPECT_EQ(xdg_open_args(), std::vector<std::string>{recording.string()});
}

TEST_F(XdgOpenerTest, NoRootsProviderRefusesPaths) {
    // A null provider counts as having no roots, so each path is outside.
    XdgOpener without(nullptr);
    EXPECT_EQ(without.open_path(recording).error().message(), "That location is outside the library");
}

TEST_F(XdgOpenerTest, RevealWithoutSessionBusOpensTheFolder) {
    test::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    ASSERT_TRUE(opener.reveal(summary).has_value());
    // The argument is the folder around summary.md, because the file's own path would open the
    // file instead of showing where it is.
    EXPECT_EQ(xdg_open_args(), std::vector<std::string>{recording.string()});
}

TEST_F(XdgOpenerTest, RevealAsksTheFileManagerThenFallsBackToTheFolder) {
    test::PrivateSessionBus bus;
    if (!bus.available()) GTEST_SKIP() << "dbus-daemon is not available";
    // The monitor has to be attached before reveal runs, or it would miss the call.
    ASSERT_TRUE(bus.start_monitor("type='method_call',interface='org.freedesktop.FileManager1'"));
    test::ScopedEnv use_bus("DBUS_SESSION_BUS_ADDRESS", bus.address());

    // Nothing owns org.freedesktop.FileManager1 on this bus, so the call
    // fails and the folder is opened instead.
    ASSERT_TRUE(opener.reveal(summary).has_value());
    EXPECT_EQ(xdg_open_args(), std::vector<std::string>{recording.string()});

    std::string seen;
    // The monitor's output may trail the call, so it is polled; seen keeps the last text for the
    // checks below.
    EXPECT_TRUE(test::PrivateSessionBus::wait_until([&] {
        seen = bus.monitor_output();
        return seen.find("member=ShowItems") != std::string::npos;
    }));
    EXPECT_NE(seen.find("destination=org.freedesktop.FileManager1"), std::string::npos) << seen;
    EXPECT_NE(seen.find("path=/org/freedesktop/FileManager1;"), std::string::npos) << seen;
    // The blank in the folder name has to appear as %20 in the URI. The empty string after the
    // array is the startup id that ShowItems takes.
    std::string uri = "file://" + (recording.parent_path() / "20240501-0930%20a" / "summary.md").string();
    EXPECT_NE(seen.find("array [\n      string \"" + uri + "\"\n   ]\n   string \"\""), std::string::npos) << seen;
}

TEST_F(XdgOpenerTest, MissingXdgOpenGivesTheStartError) {
    test::TempDir empty;
    test::ScopedEnv path("PATH", empty.path().string());

    auto link = opener.open_link("https://example.com");
    ASSERT_FALSE(link.has_value());
    EXPECT_EQ(link.error().kind(), AppError::Kind::Io);
    EXPECT_EQ(link.error().message(), "Could not open xdg-open: No such file or directory");

    auto folder = opener.open_path(recording);
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().message(), "Could not open the file manager: No such file or directory");

    // With no bus, reveal depends on the folder fallback, so it has to end with the same message
    // as open_path.
    test::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    auto reveal = opener.reveal(summary);
    ASSERT_FALSE(reveal.has_value());
    EXPECT_EQ(reveal.error().message(), "Could not open the file manager: No such file or directory");
}

}  // namespace
}  // namespace tolvarin
