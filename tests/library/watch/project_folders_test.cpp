#include "library/watch/project_folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tolvarin::watch {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// The names in the folder, each with "/" when it is a real folder.
std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        names.insert(e.path().filename().string() + (e.is_directory() && !e.is_symlink() ? "/" : ""));
    }
    return names;
}

TEST(EnsureProjectFolders, CreatesOneFolderPerProjectThatHasNone) {
    TempDir watch;
    fs::create_directory(watch / "clients");
    fs::create_directory(watch / "Imported");
    write_file(watch / "Notes", "a file also takes the name");
    write_file(watch / "Call.m4a", "x");

    ensure_project_folders(watch.path(), {"Clients", "Inbox", "Imported", "notes", "\u00c9quipe", "\u00e9quipe"});
    EXPECT_EQ(listing(watch.path()),
              (std::set<std::string>{"clients/", "Imported/", "Notes", "Call.m4a", "Inbox/", "\u00c9quipe/"}));
}

TEST(EnsureProjectFolders, LeavesAWatchedFolderThatIsNoRealFolderAlone) {
    TempDir place;
    fs::create_directory(place / "real");
    fs::create_directory_symlink(place / "real", place / "link");
    ensure_project_folders(place / "link", {"Inbox"});
    ensure_project_folders(place / "missing", {"Inbox"});
    EXPECT_TRUE(fs::is_empty(place / "real"));
    EXPECT_FALSE(fs::exists(place / "missing"));
}

TEST(EnsureProjectFolders, NamesOutsideTheProjectRulesMakeNoFolder) {
    TempDir place;
    fs::create_directory(place / "watch");
    ensure_project_folders(place / "watch", {"../escape", "a/b", ".hidden", "Good"});
    EXPECT_EQ(listing(place / "watch"), (std::set<std::string>{"Good/"}));
    EXPECT_EQ(listing(place.path()), (std::set<std::string>{"watch/"}));
}

TEST(RenameProjectFolder, FollowsTheRenameOrAddsTheNewName) {
    struct Case {
        const char* name;
        std::vector<std::string> folders;  // created before; "dir/file" adds a file
        std::string old_name;
        std::string new_name;
        std::set<std::string> after;
    };
    const Case cases[] = {
        {"empty folder is renamed", {"A"}, "A", "B", {"B/"}},
        {"folder without audio is renamed with its content", {"A", "A/notes.txt"}, "A", "B", {"B/"}},
        {"folder with audio stays beside the new one", {"A", "A/Call.m4a"}, "A", "B", {"A/", "B/"}},
        {"new name taken", {"A", "B"}, "A", "B", {"A/", "B/"}},
        {"no old folder", {}, "A", "B", {"B/"}},
        {"letter case only", {"Clients"}, "Clients", "CLIENTS", {"CLIENTS/"}},
        {"old folder in another letter case", {"clients"}, "Clients", "Acme", {"Acme/"}},
        {"new name exists in another letter case", {"A", "A/x.wav", "b"}, "A", "B", {"A/", "b/"}},
        {"the archive folder never moves", {"Imported", "Imported/Inbox"}, "Imported", "Old", {"Imported/", "Old/"}},
        {"the archive folder is never a project's", {"A"}, "A", "Imported", {"A/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir watch;
        for (const std::string& f : c.folders) {
            if (f.find('/') == std::string::npos) fs::create_directory(watch / f);
            else if (f.find('.') != std::string::npos) write_file(watch / f, "x");
            else fs::create_directory(watch / f);
        }
        rename_project_folder(watch.path(), c.old_name, c.new_name);
        EXPECT_EQ(listing(watch.path()), c.after);
        if (c.after.contains("B/") && std::ranges::find(c.folders, "A/notes.txt") != c.folders.end()) {
            EXPECT_TRUE(fs::exists(watch / "B" / "notes.txt"));
        }
    }
}

TEST(RenameProjectFolder, ALinkedOldFolderIsNotMoved) {
    TempDir place;
    fs::create_directory(place / "watch");
    fs::create_directory(place / "target");
    fs::create_directory_symlink(place / "target", place / "watch" / "A");
    rename_project_folder(place / "watch", "A", "B");
    EXPECT_EQ(listing(place / "watch"), (std::set<std::string>{"A", "B/"}));
}

}  // namespace
}  // namespace tolvarin::watch
