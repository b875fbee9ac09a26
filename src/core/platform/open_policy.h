#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"

// What may be handed to the desktop's opener. Links and paths reach it from
// the web front-end and from model-written documents, so neither is trusted:
// a link could name a local program or a script, a path could lead anywhere
// on the disk.
namespace tolvarin::open_policy {

inline constexpr std::string_view kLinkRefused = "Only web and mail links can be opened";
inline constexpr std::string_view kPathNotAbsolute = "Only absolute paths can be opened";
inline constexpr std::string_view kPathNotFound = "That location could not be found";
inline constexpr std::string_view kPathOutside = "That location is outside the library";

// The link itself when its scheme is http, https or mailto (in any letter
// case) and it holds no control character; else Io with kLinkRefused.
Result<std::string> check_link(std::string_view link);

// The path resolved to its canonical form when it is absolute, exists and
// lies inside one of the roots (the root itself included; roots are resolved
// too, and those that cannot be are ignored). Else Io with kPathNotAbsolute,
// kPathNotFound or kPathOutside.
Result<std::filesystem::path> check_path(const std::filesystem::path& path,
                                         const std::vector<std::filesystem::path>& roots);

}  // namespace tolvarin::open_policy
