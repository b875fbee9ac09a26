#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"

// The license notices that ship among the application's resources: the
// license list handed to the front-end as text, and the software bill of
// materials that the user can save.
namespace tolvarin::notices {

inline constexpr std::string_view kFolderName = "notices";
inline constexpr std::string_view kLicensesFile = "licenses.json";
inline constexpr std::string_view kSbomFile = "sbom.spdx.json";
// The refusal (variant Io) when no notice folder holds the bill of materials.
inline constexpr std::string_view kNoSbom = "this build has no SBOM";

// The folders to look in, in order: resource folder / "notices", or none
// when the resource folder is unknown.
std::vector<std::filesystem::path> dirs(const std::optional<std::filesystem::path>& resource_dir);

// The first folder/name that is a regular file (a symbolic link to one
// counts); nothing when no folder has it.
std::optional<std::filesystem::path> find(const std::vector<std::filesystem::path>& dirs, std::string_view name);

// The whole text of the first licenses.json; nothing when there is none. A
// read failure, or text that is not UTF-8, is Io with the error's kind.
Result<std::optional<std::string>> read_licenses(const std::vector<std::filesystem::path>& dirs);

// Copies the first sbom.spdx.json byte for byte to `destination`, replacing
// what is there (a link is replaced, never written through). Io "this build
// has no SBOM" when there is none; a failed copy is Io with the error's kind.
Result<void> copy_sbom(const std::vector<std::filesystem::path>& dirs, const std::filesystem::path& destination);

}  // namespace tolvarin::notices
