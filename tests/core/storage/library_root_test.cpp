/*
 * These tests fix how a library root is chosen, created and checked, and which folders are
 * refused. validate_root creates the folder and answers its canonical path, require_root only
 * looks, and check_root_choice turns a refusal by refused_folder into an invalid_root error. The
 * refusals depend on what the caller passes in: the home folder, the temporary folder and the list
 * of accounts. Tests can therefore use homes that do not exist on the machine. Paths are compared
 * after links and dot-dots are resolved, which canonical_lenient does even for paths that exist
 * only in part.
 */
#include "core/storage/library_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tolvarin::storage {
namespace {

namespace fs = std::filesystem;

// The password database of the tables below.
const std::vector<UserAccount> kAccounts = {
    {"root", "/root"},
    {"tolvarin-test-ann", "/home/tolvarin-test-ann"},
    {"tolvarin-test-bob", "/home/tolvarin-test-bob"},
};

TEST(ValidateRoot, RefusesRelativeRoot) {
    // The empty path counts as relative too, so it gets the same message and not one of its own.
    for (const char* root : {"library", "./library", ""}) {
        SCOPED_TRACE(root);
        const Result<fs::path> r = validate_root(root);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().code(), "invalid_root");
        EXPECT_EQ(r.error().message(), "Root must be an absolute path");
    }
}

TEST(ValidateRoot, CreatesNestedFoldersAndAnswersCanonicalForm) {
    test::TempDir tmp;
    // The dot-dot cancels b, so the answer is a/c/Tolvarin. The comparison with tmp holds only as
    // long as the path of the temporary folder itself contains no links.
    const Result<fs::path> r = validate_root(tmp / "a" / "b" / ".." / "c" / "Tolvarin");
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(*r, tmp / "a" / "c" / "Tolvarin");
    EXPECT_TRUE(fs::is_directory(*r));

    // An existing root is fine and comes back the same.
    const Result<fs::path> again = validate_root(tmp / "a" / "c" / "Tolvarin");
    // Validating is repeatable: its own answer, given back as input, must not change.
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *r);
}

TEST(ValidateRoot, ResolvesSymbolicLinks) {
    test::TempDir tmp;
    fs::create_directory(tmp / "real");
    fs::create_directory_symlink(tmp / "real", tmp / "link");
    // Tolvarin does not exist yet, so the link has to be resolved in the part that does, and the
    // new folder is made behind it in real.
    const Result<fs::path> r = validate_root(tmp / "link" / "Tolvarin");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, tmp / "real" / "Tolvarin");
}

// A file in the way is reported as io_error, not as invalid_root, because the path itself is well
// formed. The message tells the two places apart: a file at the root gives AlreadyExists, a file
// further up gives NotADirectory.
TEST(ValidateRoot, FileInTheWayIsASystemError) {
    test::TempDir tmp;
    test::write_file(tmp / "file", "x");
    struct Case {
        const char* name;
        fs::path root;
        const char* message;
    };
    const Case cases[] = {
        {"root is a file", tmp / "file", "AlreadyExists"},
        {"parent is a file", tmp / "file" / "Tolvarin", "NotADirectory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<fs::path> r = validate_root(c.root);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().code(), "io_error");
        EXPECT_EQ(r.error().message(), c.message);
    }
}

TEST(RequireRoot, OnlyAnExistingFolderWillDoAndNothingIsCreated) {
    test::TempDir tmp;
    fs::create_directory(tmp / "real");
    fs::create_directory_symlink(tmp / "real", tmp / "link");
    // The target is never created, so this link exists while what it points to does not. It shares
    // that target with the missing row, and one check at the end covers both.
    fs::create_directory_symlink(tmp / "unmounted" / "Tolvarin", tmp / "dangling");
    test::write_file(tmp / "file", "x");
    struct Case {
        const char* name;
        fs::path root;
        const char* code;  // nullptr: accepted
        std::string message;
    };
    const Case cases[] = {
        {"folder", tmp / "real", nullptr, ""},
        {"link to a folder", tmp / "link", nullptr, ""},
        {"missing", tmp / "unmounted" / "Tolvarin", "invalid_root", std::string(kRootMissing)},
        {"dangling link", tmp / "dangling", "invalid_root", std::string(kRootMissing)},
        {"a file", tmp / "file", "io_error", "NotADirectory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<void> r = require_root(c.root);
        // is_absent must agree with require_root: true for the missing folder and the dangling
        // link, false for a file, which is there but is the wrong kind of entry.
        EXPECT_EQ(is_absent(c.root), c.message == kRootMissing);
        // An accepted root has no error to read, so the row ends before the checks on code and
        // message.
        if (c.code == nullptr) {
            EXPECT_TRUE(r.has_value());
            continue;
        }
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().code(), c.code);
        EXPECT_EQ(r.error().message(), c.message);
    }
    // Neither the missing row nor the dangling link may have made its folder. Otherwise an
    // unmounted drive would be replaced by an empty library at its mount point.
    EXPECT_FALSE(fs::exists(tmp / "unmounted"));
}

TEST(CheckRootChoice, RefusesTheTopTheHomeFolderAndFoldersAboveIt) {
    test::TempDir tmp;
    const fs::path home = tmp / "home" / "ann";
    fs::create_directories(home / "Documents");
    // A neighbour whose name begins with the name of the home folder. A comparison of plain
    // strings would take anna for something inside ann, so paths must be compared name by name.
    fs::create_directory(tmp / "home" / "anna");
    // Used in both directions: as the root with the real home, and as the home with the real root.
    // Both sides have to be resolved before they are compared.
    fs::create_directory_symlink(home, tmp / "home-link");
    struct Case {
        const char* name;
        fs::path root;
        // Without a home only the top folder is still refused in this table; the home folder
        // itself is then accepted.
        std::optional<fs::path> home;
        bool refused;
    };
    const Case cases[] = {
        {"the top folder", "/", home, true},
        {"the top folder with a dot", "/.", home, true},
        {"the top folder without a home", "/", std::nullopt, true},
        {"the home folder", home, home, true},
        {"the home folder with a trailing slash", home / "", home, true},
        {"the home folder through a link", tmp / "home-link", home, true},
        {"the home folder by way of a dot-dot", home / "Documents" / "..", home, true},
        {"the folder above home", tmp / "home", home, true},
        {"two folders above home", tmp.path(), home, true},
        {"home given through a link", home, tmp / "home-link", true},
        {"the default library in Documents", home / "Documents" / "Tolvarin", home, false},
        {"a folder in home not made yet", home / "Library", home, false},
        {"a neighbour whose name starts like home", tmp / "home" / "anna", home, false},
        {"a folder beside home", tmp / "home" / "anna" / "Tolvarin", home, false},
        {"the home folder when no home is known", home, std::nullopt, false},
        {"relative roots are left to validate_root", "Tolvarin", home, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The account list is left empty on purpose for this table. With accounts given, a home is
        // refused even when the caller knows no home of its own, as a later table shows.
        const Result<void> r = check_root_choice(c.root, {c.home, std::nullopt, {}});
        if (c.refused) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().code(), "invalid_root");
            EXPECT_EQ(r.error().message(), kRootHoldsHome);
        } else {
            EXPECT_TRUE(r.has_value()) << r.error().display();
        }
    }
}

// The rows settle how the rules rank. The own home comes before the system folders: with a home in
// /var/home, that folder is refused as holding the home, and a library inside the home is accepted
// although it lies in /var. The rest of /var stays refused. A home of / gives no such exemption,
// or it would open /etc and everything else.
TEST(RefusedFolder, TheSystemsFoldersAndTheHomeFolderForRootAndWatchedFolderAlike) {
    test::TempDir tmp;
    // A real link to /etc, so the row that goes through it passes only if links are followed
    // before the folder is judged, although library does not exist there.
    fs::create_directory_symlink("/etc", tmp / "etc-link");
    // Homes that need not exist: the paths are resolved only as far as
    // they do.
    const fs::path home = "/home/tolvarin-test-ann";
    // Some Linux systems do keep their homes in /var/home, below a folder that is otherwise the
    // system's.
    const fs::path var_home = "/var/home/tolvarin-test-ann";
    struct Case {
        const char* name;
        fs::path folder;
        std::optional<fs::path> home;
        // The expected reason, or nullopt where the folder is accepted.
        std::optional<std::string_view> refused;
    };
    const Case cases[] = {
        {"the top folder", "/", home, kRootHoldsHome},
        {"the folder above home", "/home", home, kRootHoldsHome},
        {"home itself", home, home, kRootHoldsHome},
        {"a folder in home", home / "Music", home, std::nullopt},
        {"/etc", "/etc", home, kSystemFolder},
        {"a folder to be made in /etc", "/etc/tolvarin/library", home, kSystemFolder},
        {"/usr/../etc", "/usr/../etc", home, kSystemFolder},
        {"a link into /etc", tmp / "etc-link" / "library", home, kSystemFolder},
        {"out of /etc by way of a dot-dot", "/etc/../tmp/tolvarin-test-library", home, std::nullopt},
        {"/usr/local/share", "/usr/local/share", home, kSystemFolder},
        {"/proc", "/proc/self", home, kSystemFolder},
        {"/sys", "/sys/kernel", home, kSystemFolder},
        {"/dev", "/dev/shm", home, kSystemFolder},
        {"/boot", "/boot", home, kSystemFolder},
        {"/var", "/var/tmp/library", home, kSystemFolder},
        {"/bin", "/bin", home, kSystemFolder},
        {"/sbin", "/sbin/x", home, kSystemFolder},
        {"/lib", "/lib", home, kSystemFolder},
        {"/lib64", "/lib64/x", home, kSystemFolder},
        {"/libexec", "/libexec", home, kSystemFolder},
        {"/run", "/run/user/1000/library", home, kSystemFolder},
        {"removable media under /run/media", "/run/media/ann/USB/Tolvarin", home, std::nullopt},
        {"removable media under /media", "/media/usb/Tolvarin", home, std::nullopt},
        {"a mount under /mnt", "/mnt/data/Tolvarin", home, std::nullopt},
        {"/opt", "/opt/library", home, std::nullopt},
        {"/tmp", "/tmp/tolvarin-test-library", home, std::nullopt},
        {"a home that lies in /var", var_home / "Documents" / "Tolvarin", var_home, std::nullopt},
        {"the folder above a home in /var", "/var/home", var_home, kRootHoldsHome},
        {"beside a home in /var", "/var/lib/library", var_home, kSystemFolder},
        {"a home of / opens no system folder", "/etc/library", fs::path("/"), kSystemFolder},
        {"no home known", "/usr/x", std::nullopt, kSystemFolder},
        {"relative folders are left to the caller", "etc", home, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refused_folder(c.folder, {c.home, std::nullopt, kAccounts}), c.refused);
        // check_root_choice must refuse exactly what refused_folder refuses, with the same text as
        // its message. A relative folder passes both.
        const Result<void> root = check_root_choice(c.folder, {c.home, std::nullopt, kAccounts});
        EXPECT_EQ(root.has_value(), !c.refused);
        if (!root) {
            EXPECT_EQ(root.error().code(), "invalid_root");
            EXPECT_EQ(root.error().message(), *c.refused);
        }
    }
}

// A folder that holds drives, shares, homes or other programs' files would
// make each of them a project; inside it the user's own folder is fine.
// Only the system's own lib folders are the system's.
TEST(RefusedFolder, ParentsOfDrivesSharesAndHomesButNotTheirSubfolders) {
    test::TempDir tmp;
    const fs::path temp = tmp / "temp";
    fs::create_directory(temp);
    // /mnt need not exist for this; a dangling link has to lead to the same refusal.
    fs::create_directory_symlink("/mnt", tmp / "mnt-link");
    fs::create_directory_symlink(temp, tmp / "temp-link");
    const fs::path home = "/home/tolvarin-test-ann";
    const fs::path var_home = "/var/home/tolvarin-test-ann";
    // Lies in /run, which is otherwise the system's, and makes an exception to it: the folder
    // itself is refused as a shared parent, and what lies inside it is accepted. The exception
    // goes by the whole name, so gvfs-other stays a system folder, and so does the runtime folder
    // above.
    const fs::path gvfs = "/run/user/1000/gvfs";
    // The server and the share form one folder name, so this is a direct child of the GVfs folder
    // and a possible library itself.
    const fs::path share = gvfs / "smb-share:server=nas.local,share=recordings";
    struct Case {
        const char* name;
        fs::path folder;
        std::optional<fs::path> home;
        std::optional<std::string_view> refused;
    };
    // The two places for removable drives follow different rules. Below /run/media the first level
    // is refused by position, so /run/media/ann is refused though kAccounts has no such user.
    // Below /media it is refused only when it bears the name of an account: root is one, usb is
    // not. For lib folders the whole name counts, so /lib32 is the system's and /libraries is not.
    const Case cases[] = {
        {"/mnt", "/mnt", home, kSharedParent},
        {"/mnt with a trailing slash", "/mnt/", home, kSharedParent},
        {"/mnt through a link", tmp / "mnt-link", home, kSharedParent},
        {"a drive under /mnt", "/mnt/data/Tolvarin", home, std::nullopt},
        {"a drive under /mnt itself", "/mnt/data", home, std::nullopt},
        {"/media", "/media", home, kSharedParent},
        {"a drive mounted straight under /media", "/media/usb", home, std::nullopt},
        // udisks2's folder of a user's drives on Debian; root is a user on
        // every system.
        {"a user's drives under /media", "/media/root", home, kSharedParent},
        {"a user's drives under /media with a trailing slash", "/media/root/", home, kSharedParent},
        {"a drive under a user's folder in /media", "/media/root/USB", home, std::nullopt},
        {"/run/media", "/run/media", home, kSharedParent},
        {"a user's drives under /run/media", "/run/media/ann", home, kSharedParent},
        {"a drive under /run/media", "/run/media/ann/USB", home, std::nullopt},
        {"/srv", "/srv", home, kSharedParent},
        {"a folder in /srv", "/srv/recordings", home, std::nullopt},
        {"/opt", "/opt", home, kSharedParent},
        {"a folder in /opt", "/opt/library", home, std::nullopt},
        {"/tmp", "/tmp", home, kSharedParent},
        {"/tmp by way of a dot-dot", "/etc/../tmp", home, kSharedParent},
        {"a folder in /tmp", "/tmp/tolvarin-test-library", home, std::nullopt},
        {"/home when home lies elsewhere", "/home", var_home, kSharedParent},
        {"/home when no home is known", "/home", std::nullopt, kSharedParent},
        {"/home above the home folder", "/home", home, kRootHoldsHome},
        {"another user's home", "/home/tolvarin-test-bob", home, kSharedParent},
        {"another user's home by way of a dot-dot", "/home/tolvarin-test-ann/../tolvarin-test-bob", home,
         kSharedParent},
        {"a folder in another user's home", "/home/tolvarin-test-bob/Music", home, std::nullopt},
        {"a home in /home when no home is known", home, std::nullopt, kSharedParent},
        {"the home folder is still the home folder", home, home, kRootHoldsHome},
        {"the GVfs folder of network shares", gvfs, home, kSharedParent},
        {"a network share", share, home, std::nullopt},
        {"a folder on a network share", share / "Tolvarin", home, std::nullopt},
        {"beside the GVfs folder", "/run/user/1000/gvfs-other/x", home, kSystemFolder},
        {"the user's runtime folder", "/run/user/1000", home, kSystemFolder},
        {"/library", "/library/x", home, std::nullopt},
        {"/lib-data", "/lib-data/x", home, std::nullopt},
        {"/libraries", "/libraries", home, std::nullopt},
        {"/lib32", "/lib32", home, kSystemFolder},
        {"/libx32", "/libx32/x", home, kSystemFolder},
        {"/usr/lib", "/usr/lib/x", home, kSystemFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refused_folder(c.folder, {c.home, std::nullopt, kAccounts}), c.refused);
    }

    // The temporary folder this process was given, wherever it lies.
    const struct {
        const char* name;
        fs::path folder;
        std::optional<std::string_view> refused;
    } temps[] = {
        {"the temporary folder", temp, kSharedParent},
        {"the temporary folder through a link", tmp / "temp-link", kSharedParent},
        {"a folder in the temporary folder", temp / "Tolvarin", std::nullopt},
        {"the folder above it", tmp.path(), std::nullopt},
    };
    // The struct has no name, so the element type can only be deduced.
    for (const auto& c : temps) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refused_folder(c.folder, {home, temp, kAccounts}), c.refused);
        // The same folders without a temporary folder given. All are accepted, which shows that
        // the refusal comes from that argument and not from where the test happens to run.
        EXPECT_EQ(refused_folder(c.folder, {home, std::nullopt, kAccounts}), std::nullopt);
    }
}

// Which folders are homes the password database says, wherever they lie:
// each home, and each folder above one, is refused for the library and the
// watched folder alike, and a folder in /home that is nobody's home is not.
TEST(RefusedFolder, HomesAreThoseOfThePasswordDatabase) {
    const fs::path home = "/home/tolvarin-test-ann";
    // This whole list is in force for each row, including the awkward entries: a home of /, one
    // that does not exist and one that is relative. None of them may cause a refusal of unrelated
    // folders.
    const std::vector<UserAccount> accounts = {
        {"root", "/root"},
        {"tolvarin-test-ann", home},
        {"tolvarin-test-alice", "/srv/tolvarin-test-alice"},
        {"tolvarin-test-bob", "/home/tolvarin-test-bob"},
        {"tolvarin-test-carol", "/tolvarin-test-data/homes/carol"},
        {"tolvarin-test-daemon", "/"},
        {"tolvarin-test-nobody", "/nonexistent"},
        {"tolvarin-test-postgres", "/var/lib/tolvarin-test-postgresql"},
        {"tolvarin-test-relative", "relative/home"},
    };
    struct Case {
        const char* name;
        fs::path folder;
        std::optional<std::string_view> refused;
    };
    // A home below /var/lib is reported as the system's and the own home as the own home, so both
    // rules come before the one for other accounts. In /media the account name decides:
    // tolvarin-test-alice is refused there although that home lies in /srv. A folder above a home
    // is refused at any depth, so /tolvarin-test-data falls because of homes/carol two levels
    // down.
    const Case cases[] = {
        {"a home outside /home", "/srv/tolvarin-test-alice", kSharedParent},
        {"a home outside /home by way of a dot-dot", "/srv/x/../tolvarin-test-alice", kSharedParent},
        {"a folder in a home outside /home", "/srv/tolvarin-test-alice/Tolvarin", std::nullopt},
        {"the home of root", "/root", kSharedParent},
        {"a folder in the home of root", "/root/Tolvarin", std::nullopt},
        {"another user's home in /home", "/home/tolvarin-test-bob", kSharedParent},
        {"a disk mounted in /home that is nobody's home", "/home/tolvarin-test-data", std::nullopt},
        {"a folder on that disk", "/home/tolvarin-test-data/Tolvarin", std::nullopt},
        {"the folder that holds homes elsewhere", "/tolvarin-test-data/homes", kSharedParent},
        {"the folder above it", "/tolvarin-test-data", kSharedParent},
        {"beside the homes elsewhere", "/tolvarin-test-data/Tolvarin", std::nullopt},
        {"a home of / takes no folder below it", "/tolvarin-test-library", std::nullopt},
        {"a home that does not exist takes only itself", "/nonexistent/Tolvarin", std::nullopt},
        {"a home in a system folder stays the system's", "/var/lib/tolvarin-test-postgresql", kSystemFolder},
        {"the own home is the own home", home, kRootHoldsHome},
        {"a folder in /media named for an account", "/media/tolvarin-test-alice", kSharedParent},
        {"a folder in /media named for nobody", "/media/tolvarin-test-usb", std::nullopt},
    };
    // Lies apart from the folders in the table, so check_watch_choice has no reason to refuse
    // other than the one under test.
    const fs::path library = "/tolvarin-test-elsewhere/Tolvarin";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One set of own folders goes to all three calls, so a difference between their answers
        // can only come from the functions themselves.
        const OwnFolders own{home, std::nullopt, accounts};
        EXPECT_EQ(refused_folder(c.folder, own), c.refused);
        const Result<void> root = check_root_choice(c.folder, own);
        const Result<fs::path> watched = check_watch_choice(c.folder, library, own);
        EXPECT_EQ(root.has_value(), !c.refused);
        EXPECT_EQ(watched.has_value(), !c.refused);
        // There is an error to read only in the refused rows. Library and watched folder must give
        // the same reason.
        if (c.refused) {
            EXPECT_EQ(root.error().message(), *c.refused);
            EXPECT_EQ(watched.error().message(), *c.refused);
        }
    }
}

// A relative path stays relative too: no working directory is put in front of it.
TEST(PlainPath, LeavesLinuxPathsAlone) {
    EXPECT_EQ(plain_path("/home/a/Documents/Tolvarin"), fs::path("/home/a/Documents/Tolvarin"));
    EXPECT_EQ(plain_path("relative/x"), fs::path("relative/x"));
}

TEST(CanonicalLenient, ResolvesExistingStartAndKeepsMissingTail) {
    test::TempDir tmp;
    fs::create_directory(tmp / "real");
    fs::create_directory_symlink(tmp / "real", tmp / "link");
    fs::create_directory(tmp / "real" / "sub");
    // Points one level deeper than the other link, so that a dot-dot after it shows which parent
    // is meant.
    fs::create_directory_symlink(tmp / "real" / "sub", tmp / "deep");
    struct Case {
        const char* name;
        fs::path input;
        fs::path expected;
    };
    // A dot-dot is applied after the link before it is resolved: deep leads to real/sub, its
    // parent is real, and deep/../new becomes real/new. Cancelling the names first would give new
    // directly in the temporary folder. After a missing name the dot-dot just drops that name, and
    // the rest must be resolved again, or missing/../link/new would keep its link.
    const Case cases[] = {
        {"existing folder", tmp / "real", tmp / "real"},
        {"through a symlink", tmp / "link", tmp / "real"},
        {"missing tail behind a symlink", tmp / "link" / "Watch" / "Inbox", tmp / "real" / "Watch" / "Inbox"},
        {"dot-dot inside the existing part", tmp / "real" / ".." / "link" / "new", tmp / "real" / "new"},
        {"trailing separator on a missing tail", tmp / "link" / "new" / "", tmp / "real" / "new"},
        {"dot-dot in the missing tail drops the missing name", tmp / "link" / "missing" / "..", tmp / "real"},
        {"dot-dot through a missing folder back into a link", tmp / "missing" / ".." / "link" / "new",
         tmp / "real" / "new"},
        {"dot-dot out of a link goes to its target's parent", tmp / "deep" / ".." / "new", tmp / "real" / "new"},
        {"dot-dot at the top stays at the top", fs::path("/..") / "tmp", fs::path("/tmp")},
        {"relative missing path stays as given", "no/such/place", "no/such/place"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Paths are compared name by name, and a trailing separator counts as an empty last name.
        // The row with one passes only if the separator is removed.
        EXPECT_EQ(canonical_lenient(c.input), c.expected);
    }
}

// The answer must keep the name dangling and not go on to nowhere, even though that is where the
// link points.
TEST(CanonicalLenient, DanglingLinkCountsAsExisting) {
    test::TempDir tmp;
    fs::create_symlink(tmp / "nowhere", tmp / "dangling");
    // The link exists but cannot be resolved, so it is kept as it is.
    EXPECT_EQ(canonical_lenient(tmp / "dangling" / "x"), tmp / "dangling" / "x");
}

}  // namespace
}  // namespace tolvarin::storage
