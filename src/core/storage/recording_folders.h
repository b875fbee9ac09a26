#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/files/folder.h"
#include "core/time/local_date_time.h"

// Recording folders inside a project: named after the local minute the
// recording began ("20240131-0905"), with "-2" to "-99" when that minute
// already has one.
namespace tolvarin::storage {

inline constexpr int kMaxRecordingsPerMinute = 99;

// A folder name holds a year of exactly four digits; a time outside these
// years would make a folder that the library never lists.
inline constexpr int kEarliestFolderYear = 1000;
inline constexpr int kLatestFolderYear = 9999;
inline constexpr std::string_view kYearOutOfRange = "The recording's year must be between 1000 and 9999";

// What a recording folder's name says. Newer recordings compare greater:
// the stamp as text first, then the sequence.
struct FolderKey {
    std::string stamp;       // the first 13 characters of the name
    std::uint32_t sequence;  // 1 for a bare stamp, else the number after it

    friend auto operator<=>(const FolderKey&, const FolderKey&) = default;
};

struct ClaimedFolder {
    std::filesystem::path path;    // root/project/name
    bool project_created = false;  // the project folder was missing before the claim
    // The library root, the project folder and the new recording folder,
    // opened below the root as the claim made them: whoever writes into the
    // recording works through `folder`, and whoever takes the claim back
    // through `project` and `library`, so a project swapped for a link
    // meanwhile gets nothing.
    atomic::Folder library;
    atomic::Folder project;
    atomic::Folder folder;
};

// "%Y%m%d-%H%M" of the given local time.
std::string folder_name(const LocalDateTime& t);

// Creates a new, empty recording folder for the minute of `t` in the project
// (creating the project folder when it is missing). Each creation is
// exclusive, so two claims never answer the same folder. The project folder
// is made and opened in the opened root, and the recording folder in the
// opened project, never through a link: a project that is one is refused
// ("Project folder is a symbolic link"), also when it becomes one during the
// claim. A time whose year the name cannot hold is refused (Io with
// kYearOutOfRange) before anything is created.
Result<ClaimedFolder> claim_recording_dir_at(const std::filesystem::path& root, std::string_view project,
                                             const LocalDateTime& t);

// Takes back a claim: removes the claimed folder, through the opened
// project, when it is empty, and then, through the opened root, the project
// folder when the claim created it and it is empty too; a project that was
// there before the claim stays. Failures are ignored. The claim's `folder`
// is not used, so it may have been handed on.
void remove_if_empty(const ClaimedFolder& claimed);

// The key of a recording folder name, or nothing for any other name. The
// digits need not form a valid date.
std::optional<FolderKey> parse_folder(std::string_view name);

// A regular file, not reached through a final symbolic link.
bool is_file(const std::filesystem::path& path);

}  // namespace tolvarin::storage
