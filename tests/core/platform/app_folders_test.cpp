/*
 * Checks where the program finds its configuration, data, documents and downloads folders.
 * resolve_app_folders() works on values passed in, so a table can cover its rules without touching
 * the process; find_app_folders() and find_downloads_folder() are then run against real
 * environment variables and a real user-dirs.dirs file. The folders are found together or not at
 * all: if one cannot be worked out, the whole look-up fails with NotFound.
 */
#include "core/platform/app_folders.h"

#include <optional>

#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tolvarin::platform {
namespace {

using Opt = std::optional<std::string>;

TEST(ResolveAppFolders, Table) {
    struct Case {
        const char* name;
        // Holds HOME, XDG_CONFIG_HOME and XDG_DATA_HOME in this order; an empty optional stands
        // for an unset variable.
        FolderEnvironment env;
        // The text of user-dirs.dirs, or nullopt when there is no such text to consult.
        std::optional<std::string_view> user_dirs;
        const char* config;  // nullptr: the look-up fails
        const char* data;
        const char* documents;
    };
    // HOME is needed only where a default or a $HOME entry refers to it. With /cfg, /data and an
    // absolute documents entry the look-up succeeds without it; change that entry to $HOME/Docs
    // and everything fails, though two of the folders are known. Values that are empty or relative
    // count as not given, so "cfg" falls back to .config under the home folder.
    const Case cases[] = {
        {"plain home", {Opt("/home/ada"), {}, {}}, std::nullopt, "/home/ada/.config/tolvarin",
         "/home/ada/.local/share/tolvarin", "/home/ada/Documents"},
        {"xdg variables", {Opt("/home/ada"), Opt("/cfg"), Opt("/data")}, std::nullopt, "/cfg/tolvarin",
         "/data/tolvarin", "/home/ada/Documents"},
        {"relative or empty xdg ignored", {Opt("/home/ada"), Opt("cfg"), Opt("")}, std::nullopt,
         "/home/ada/.config/tolvarin", "/home/ada/.local/share/tolvarin", "/home/ada/Documents"},
        {"user-dirs relative to home", {Opt("/home/ada"), {}, {}},
         "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
         "/home/ada/.config/tolvarin", "/home/ada/.local/share/tolvarin", "/home/ada/Dokumente"},
        {"user-dirs absolute with trailing slash", {Opt("/home/ada"), {}, {}},
         "XDG_DOCUMENTS_DIR=\"/srv/docs/\"", "/home/ada/.config/tolvarin", "/home/ada/.local/share/tolvarin",
         "/srv/docs"},
        {"user-dirs escapes and blanks", {Opt("/home/ada"), {}, {}},
         "  XDG_DOCUMENTS_DIR = \"$HOME/My \\\"Docs\\\"\"", "/home/ada/.config/tolvarin",
         "/home/ada/.local/share/tolvarin", "/home/ada/My \"Docs\""},
        {"last entry wins", {Opt("/home/ada"), {}, {}},
         "XDG_DOCUMENTS_DIR=\"$HOME/A\"\nXDG_DOCUMENTS_DIR=\"$HOME/B\"\n", "/home/ada/.config/tolvarin",
         "/home/ada/.local/share/tolvarin", "/home/ada/B"},
        {"entry without quotes ignored", {Opt("/home/ada"), {}, {}}, "XDG_DOCUMENTS_DIR=$HOME/Docs\n",
         "/home/ada/.config/tolvarin", "/home/ada/.local/share/tolvarin", "/home/ada/Documents"},
        {"relative entry ignored", {Opt("/home/ada"), {}, {}}, "XDG_DOCUMENTS_DIR=\"Docs\"\n",
         "/home/ada/.config/tolvarin", "/home/ada/.local/share/tolvarin", "/home/ada/Documents"},
        {"other entries only", {Opt("/home/ada"), {}, {}}, "XDG_MUSIC_DIR=\"$HOME/Music\"\n",
         "/home/ada/.config/tolvarin", "/home/ada/.local/share/tolvarin", "/home/ada/Documents"},
        {"no home but everything given", {std::nullopt, Opt("/cfg"), Opt("/data")}, "XDG_DOCUMENTS_DIR=\"/docs\"",
         "/cfg/tolvarin", "/data/tolvarin", "/docs"},
        {"no home", {std::nullopt, {}, {}}, std::nullopt, nullptr, nullptr, nullptr},
        {"empty home", {Opt(""), Opt("/cfg"), Opt("/data")}, std::nullopt, nullptr, nullptr, nullptr},
        {"relative home", {Opt("home/ada"), {}, {}}, std::nullopt, nullptr, nullptr, nullptr},
        {"documents need home", {std::nullopt, Opt("/cfg"), Opt("/data")}, "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"",
         nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = resolve_app_folders(c.env, c.user_dirs);
        // A null config marks the whole row as a failure. The continue keeps the null texts of
        // such a row from reaching the path constructor.
        if (c.config == nullptr) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), AppError::io(IoKind::NotFound));
            continue;
        }
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->config, std::filesystem::path(c.config));
        EXPECT_EQ(r->data, std::filesystem::path(c.data));
        EXPECT_EQ(r->documents, std::filesystem::path(c.documents));
    }
}

// The process look-up reads user-dirs.dirs from the configuration home.
TEST(FindAppFolders, ReadsUserDirsFromConfigHome) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "cfg");
    test::write_file(dir / "cfg" / "user-dirs.dirs",
                     "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\nXDG_DOWNLOAD_DIR=\"/srv/incoming\"\n");

    // This home folder is never created: the look-up only builds paths and does not ask for them
    // to exist.
    test::ScopedEnv home("HOME", (dir / "home").native());
    // Serves two purposes: it is the base of the program's own configuration folder and the place
    // where user-dirs.dirs is looked up.
    test::ScopedEnv config("XDG_CONFIG_HOME", (dir / "cfg").native());
    // Without a value here, the data folder has to fall back to .local/share under HOME.
    test::ScopedEnv data("XDG_DATA_HOME", std::nullopt);

    auto r = find_app_folders();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->config, dir / "cfg" / "tolvarin");
    EXPECT_EQ(r->data, dir / "home" / ".local" / "share" / "tolvarin");
    EXPECT_EQ(r->documents, dir / "home" / "Papers");
    EXPECT_EQ(find_downloads_folder(), std::filesystem::path("/srv/incoming"));

    // Without the entry the Downloads folder is the home folder's.
    test::write_file(dir / "cfg" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    // The same call now gives another answer, so the file is read afresh on each look-up and not
    // remembered from the first.
    EXPECT_EQ(find_downloads_folder(), dir / "home" / "Downloads");
}

}  // namespace
}  // namespace tolvarin::platform
