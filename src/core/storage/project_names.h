#pragma once

#include <string>
#include <string_view>

#include "core/error/result.h"

// The rules for project names, which are also folder names in the library
// root. The rules keep names that would be unsafe or unusable as a folder
// on any platform the library may be synced to.
namespace tolvarin::storage {

inline constexpr std::size_t kMaxProjectNameBytes = 64;

inline constexpr std::string_view kNoVisibleCharacter = "Project name must contain a visible character";
inline constexpr std::string_view kInvisibleCharacter = "Project name must not contain control or invisible characters";
inline constexpr std::string_view kUnassignedCharacter =
    "Project name must not contain unassigned or private-use characters";

// The name in Unicode Normalization Form C (nothing is trimmed), or
// InvalidProjectName with the reason as its message. A new project folder
// takes this form; folders already on disk keep theirs and are found
// through names_match.
Result<std::string> validate_project_name(std::string_view name);

// CON, PRN, AUX, NUL, COM1..COM9 and LPT1..LPT9 in any letter case.
bool is_windows_reserved(std::string_view word);

// What two names of one project share: the name composed (NFC), fully
// lower-cased and composed again.
std::string match_key(std::string_view name);

// Two names denote the same project when they are equal after composing and
// full Unicode lower-casing, so "Café" typed either way is one project.
bool names_match(std::string_view a, std::string_view b);

}  // namespace tolvarin::storage
