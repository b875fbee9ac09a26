#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// Names of screenshot files in a recording folder: "shot-04m07s.png" for a
// screenshot 4 min 7 s into the recording, "shot-1h02m09s.png" past the first
// hour, with "-2", "-3", ... when that name is taken.
namespace tolvarin::screenshots {

inline constexpr std::size_t kMaxNameBytes = 64;
// Every valid name starts with it.
inline constexpr std::string_view kNamePrefix = "shot-";

// The name for an offset; milliseconds are dropped.
std::string file_name(std::uint64_t offset_ms);

// The first name for the offset that nothing in the folder holds, links
// included. A name that cannot be looked up counts as free.
std::string free_name(const std::filesystem::path& folder, std::uint64_t offset_ms);

// "shot-" + hyphens, digits and a-z + ".png", at most 64 bytes. Only such
// names are listed and linked, so a damaged side file cannot point a link
// outside the recording folder.
bool valid_name(std::string_view name);

}  // namespace tolvarin::screenshots
