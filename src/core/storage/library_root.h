#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"

// The library root and the paths the user chooses for it.
namespace tolvarin::storage {

// Creates the root with all missing parents and answers it in canonical
// plain form. A relative root is refused (InvalidRoot). Only choosing a root
// goes through here; everything else asks require_root.
Result<std::filesystem::path> validate_root(const std::filesystem::path& root);

// The message when a chosen root would hold the user's home folder.
inline constexpr std::string_view kRootHoldsHome =
    "Choose a folder of its own for the library, not your home folder or a folder above it";

// The message when a chosen folder is one of the system's own.
inline constexpr std::string_view kSystemFolder = "Choose a folder of your own, not one of the system's folders";

// The message when a chosen folder is where drives, shares or other people's
// folders are kept.
inline constexpr std::string_view kSharedParent =
    "Choose a folder of its own inside this one: this one holds drives, network shares or other people's files";

// One account of the system's password database.
struct UserAccount {
    std::string name;
    std::filesystem::path home;
};

// The folders that the rules below keep apart: this user's home folder and
// temporary folder ($TMPDIR), each when known, and the accounts of the
// system as the password database gives them, with their homes.
struct OwnFolders {
    std::optional<std::filesystem::path> home;
    std::optional<std::filesystem::path> temp;
    std::vector<UserAccount> accounts;
};

// Why a folder may not be the library root or the watched folder, or
// nothing when it may. "/", the home folder and the folders above it
// (kRootHoldsHome): every folder inside would count as a project, and
// deleting one would move the user's own folders to the Trash, or the watcher
// would move every audio file of the home folder. The folders that hold
// mounts, network shares or everyone's homes (/home, /mnt, /media and
// /run/media and each user's folder in them, /srv, /opt, /tmp, the temporary
// folder, /run/user/<uid>/gvfs) themselves, for the same reason
// (kSharedParent); their subfolders are allowed. The system's folders and
// everything inside them (kSystemFolder): /etc, /usr, /proc, /sys, /dev,
// /boot, /var, /bin, /sbin, /run, /lib and its multilib kin; removable media
// (/run/media, /media, /mnt), network shares mounted by GVfs
// (/run/user/<uid>/gvfs/<share>) and folders inside the home folder stay
// allowed wherever they lie. Elsewhere the home of every account and each
// folder above one (kSharedParent), wherever the home lies; a folder in /home
// that is nobody's home, such as a disk mounted there, is allowed. A user's
// folder in /media is one named for an account. Paths are compared resolved,
// as canonical_lenient resolves them, so a link or a ".." cannot lead around
// the check. A relative path is left to the caller.
std::optional<std::string_view> refused_folder(const std::filesystem::path& folder, const OwnFolders& own);

// refused_folder for the library root, as InvalidRoot with the reason.
Result<void> check_root_choice(const std::filesystem::path& root, const OwnFolders& own);

// The messages of a watched folder that is relative, or that lies inside the
// library or holds it.
inline constexpr std::string_view kWatchNotAbsolute = "The import folder must be an absolute path";
inline constexpr std::string_view kWatchInsideRoot = "Choose a folder outside the Tolvarin folder";

// The watched folder beside the library `root`, resolved, or why it may not
// be one as Io: kWatchNotAbsolute, a reason of refused_folder, or
// kWatchInsideRoot when either folder holds the other (the same one
// included). A link on the way may be pointed elsewhere at any time, so this
// is asked again wherever the folder is used, not only when it is chosen.
Result<std::filesystem::path> check_watch_choice(const std::filesystem::path& folder,
                                                 const std::filesystem::path& root, const OwnFolders& own);

// Whether the resolved `path` is `base` or lies inside it, name by name, so
// "/home/ann" does not hold "/home/anna".
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& base);

// The message when the library root is not there.
inline constexpr std::string_view kRootMissing =
    "The Tolvarin folder is missing; reconnect its drive or choose another folder in Settings";

// Whether nothing is at the path right now, symbolic links followed: a root
// on a drive that is not mounted leaves only its mount point or nothing at
// all, and a link to it dangles.
bool is_absent(const std::filesystem::path& path);

// The library root must exist before anything is put in it: creating an
// absent one would start an empty library on the local disk in place of a
// drive that is away. InvalidRoot with kRootMissing when it is absent; a
// root that is not a folder is the system's NotADirectory.
Result<void> require_root(const std::filesystem::path& root);

// Strips the extended-length prefix that Windows puts on canonical paths.
// Linux has no such prefix, so every path comes back unchanged.
std::filesystem::path plain_path(std::filesystem::path path);

// A canonical form of a path whose last parts may not exist yet. The names
// are taken from the left: while the path so far exists it is resolved
// (kept as it is when it cannot be), and a ".." after a missing name drops
// that name, as it would once the folder exists. So a ".." can never lead
// the result around a check that compares it with another folder.
std::filesystem::path canonical_lenient(const std::filesystem::path& path);

}  // namespace tolvarin::storage
