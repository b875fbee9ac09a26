#pragma once

#include <string>
#include <string_view>

#include "core/error/result.h"

// The rules for project names, which are also folder names in the library
// root. The rules keep names that would be unsafe or unusable as a folder
// on any platform the library may be synced to.
namespace tolvarin::storage {

inline constexpr std::size_t kMaxProjectNameBytes = 64;

// The name unchanged (nothing is trimmed or normalised), or
// InvalidProjectName with the reason as its message.
Result<std::string> validate_project_name(std::string_view name);

// CON, PRN, AUX, NUL, COM1..COM9 and LPT1..LPT9 in any letter case.
bool is_windows_reserved(std::string_view word);

// Two names denote the same project when they are equal after full Unicode
// lower-casing.
bool names_match(std::string_view a, std::string_view b);

}  // namespace tolvarin::storage
