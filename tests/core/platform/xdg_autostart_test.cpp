/*
 * Checks the login item kept as a desktop entry in an autostart folder: the quoting of the program
 * path, switching on and off, renewing an older entry, and the error messages. Most tests give
 * XdgAutostart a temporary folder and a program path, then compare its answers with the file on
 * disk. The last one lets it take both from the running process and its environment.
 */
#include "core/platform/xdg_autostart.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/files/atomic.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tolvarin::test {
namespace {

namespace fs = std::filesystem;
using autostart::XdgAutostart;

TEST(ExecValue, QuotesThePathAsTheLauncherReadsIt) {
    struct Case {
        const char* name;
        const char* program;
        const char* exec;  // as written in the file
    };
    // Two levels of escaping show in the expected text. In /opt/a\b/t the quote level makes two
    // backslashes of the one, and the string level makes four of these. A percent sign is doubled
    // because a single one starts a field code in Exec. A newline becomes a backslash and an n, so
    // the value stays on one line.
    const Case cases[] = {
        {"plain", "/usr/bin/tolvarin", R"("/usr/bin/tolvarin")"},
        {"blank", "/opt/My Apps/tolvarin", R"("/opt/My Apps/tolvarin")"},
        // Quote level: \" \` \$ \\ ; then the string level doubles each
        // backslash once more.
        {"quote", "/opt/a\"b/tolvarin", R"("/opt/a\\"b/tolvarin")"},
        {"dollar and backquote", "/opt/$HOME`x`/t", R"("/opt/\\$HOME\\`x\\`/t")"},
        {"backslash", "/opt/a\\b/t", R"("/opt/a\\\\b/t")"},
        {"percent", "/opt/100%/t", R"("/opt/100%%/t")"},
        {"newline", "/opt/a\nb/t", R"("/opt/a\nb/t")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(autostart::exec_value(c.program), c.exec);
    }
}

TEST(XdgAutostart, OnWritesTheEntryAndOffRemovesIt) {
    TempDir dir;
    // Neither config nor autostart exists yet, so is_enabled has to answer no instead of failing,
    // and switching on has to create both folders.
    const fs::path folder = dir / "config" / "autostart";
    const fs::path entry = folder / autostart::kDesktopFileName;
    XdgAutostart login(folder, "/opt/My Apps/tolvarin");

    EXPECT_EQ(login.is_enabled(), false);
    ASSERT_TRUE(login.set_enabled(true).has_value());
    EXPECT_EQ(login.is_enabled(), true);
    const std::string text = atomic::read_regular_under(entry, 4096, std::nullopt).value();
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\n")) << text;
    EXPECT_NE(text.find("\nExec=\"/opt/My Apps/tolvarin\"\n"), std::string::npos) << text;
    // Other users may read it (the umask may narrow that), nobody else write.
    const fs::perms mode = fs::status(entry).permissions();
    EXPECT_NE(mode & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(mode & (fs::perms::group_write | fs::perms::others_write), fs::perms::none);

    // The desktop's own way of switching an entry off.
    write_file(entry, "[Desktop Entry]\nType=Application\nHidden=true\n");
    // A file being there is not enough: Hidden=true counts as off, and switching on has to get rid
    // of it.
    EXPECT_EQ(login.is_enabled(), false);
    ASSERT_TRUE(login.set_enabled(true).has_value());
    EXPECT_EQ(login.is_enabled(), true);

    ASSERT_TRUE(login.set_enabled(false).has_value());
    EXPECT_FALSE(fs::exists(entry));
    // Switching off twice is no error, even with the entry already gone.
    EXPECT_TRUE(login.set_enabled(false).has_value());
}

// A login item an earlier version wrote started the program with passive
// waits, which then looked like the user's own choice: it is written again
// as a plain start. An entry the user edited, another program's, or none at
// all stays as it is.
TEST(XdgAutostart, AnEarlierVersionsEntryIsWrittenAgainAsAPlainStart) {
    const std::string program = "/opt/My Apps/tolvarin";
    // This literal pins the older text. One added line, as in the second case below, is enough for
    // the entry to count as the user's own.
    const std::string earlier =
        "[Desktop Entry]\nType=Application\nName=Tolvarin\nComment=Records conversations and turns them into "
        "documents\nExec=env OMP_WAIT_POLICY=passive \"/opt/My Apps/tolvarin\"\nTerminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    EXPECT_EQ(autostart::earlier_desktop_entry(program), earlier);
    struct Case {
        const char* name;
        std::optional<std::string> entry;
        bool renewed;
    };
    const Case cases[] = {
        {"an earlier version's entry", earlier, true},
        {"the user's own edit of it", earlier + "X-My-Key=1\n", false},
        {"another program's", autostart::earlier_desktop_entry("/usr/bin/tolvarin"), false},
        {"a plain start already", autostart::desktop_entry(program), false},
        {"no entry", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path entry = dir / autostart::kDesktopFileName;
        if (c.entry) write_file(entry, *c.entry);
        XdgAutostart login(dir.path(), program);
        EXPECT_EQ(login.renew_earlier_entry(), c.renewed);
        if (!c.entry) {
            EXPECT_FALSE(fs::exists(entry));
            continue;
        }
        // The file has to agree with the answer: renewed means the plain entry, otherwise the
        // content is unchanged.
        EXPECT_EQ(read_file(entry), c.renewed ? autostart::desktop_entry(program) : *c.entry);
    }
}

TEST(XdgAutostart, FailuresNameWhatCouldNotBeDone) {
    TempDir dir;
    // With a plain file in the folder's place, reading, writing and removing all have to report
    // NotADirectory.
    write_file(dir / "autostart", "a file where the folder belongs");
    struct Case {
        const char* name;
        XdgAutostart login;
        const char* read;  // message prefix of is_enabled
        const char* on;    // of set_enabled(true)
        const char* off;   // of set_enabled(false), or null when it succeeds
    };
    // A folder that could not be determined is handed in as an error, which each call then reports
    // under its own prefix. An empty program path stops only switching on, since reading and
    // switching off need just the folder.
    Case cases[] = {
        {"folder is a file", XdgAutostart(dir / "autostart", "/usr/bin/tolvarin"),
         "Could not read the login item: NotADirectory", "Could not turn on opening at login: NotADirectory",
         "Could not turn off opening at login: NotADirectory"},
        {"no home folder", XdgAutostart(std::unexpected(AppError::io(IoKind::NotFound)), "/usr/bin/tolvarin"),
         "Could not read the login item: NotFound", "Could not turn on opening at login: NotFound",
         "Could not turn off opening at login: NotFound"},
        {"own path unknown", XdgAutostart(dir / "fresh", ""), nullptr,
         "Could not turn on opening at login: the program's own path is unknown", nullptr},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = c.login.is_enabled();
        // A null prefix means that reading succeeds and answers no, as there is no entry in that
        // folder.
        if (c.read) {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error().code(), "io_error");
            EXPECT_EQ(read.error().message(), c.read);
        } else {
            EXPECT_EQ(read, false);
        }
        const auto on = c.login.set_enabled(true);
        ASSERT_FALSE(on.has_value());
        EXPECT_EQ(on.error().message(), c.on);
        const auto off = c.login.set_enabled(false);
        if (c.off) {
            ASSERT_FALSE(off.has_value());
            EXPECT_EQ(off.error().message(), c.off);
        } else {
            EXPECT_TRUE(off.has_value());
        }
    }
}

TEST(XdgAutostart, ThisProcessUsesTheConfigHomeAndItsOwnExecutable) {
    TempDir dir;
    // Without this override, switching on would write into the real login items of the user
    // running the tests.
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "cfg").string());
    XdgAutostart login = XdgAutostart::for_this_process();
    ASSERT_TRUE(login.set_enabled(true).has_value());
    const std::string text =
        atomic::read_regular_under(dir / "cfg" / "autostart" / autostart::kDesktopFileName, 4096, std::nullopt).value();
    const fs::path self = fs::read_symlink("/proc/self/exe");
    // The link's target goes through exec_value as well, so the check holds for build paths with
    // characters that need escaping.
    EXPECT_NE(text.find("\nExec=" + autostart::exec_value(self) + "\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace tolvarin::test
