#pragma once

#include <filesystem>
#include <string>

#include "library/import/import_records.h"

namespace tolvarin::import {

// Files above this size are refused; the size itself is accepted.
inline constexpr std::uint64_t kMaxImportBytes = 4'294'967'296ULL;

// The last component of a path as text (invalid UTF-8 replaced); empty when
// the path has none.
std::string file_name_text(const std::filesystem::path& path);
// The last component without its final extension, as text.
std::string stem_text(const std::filesystem::path& path);

// A file of the M4A family that the chunker splits: it may be copied into
// the library unchanged.
bool is_native_m4a(const std::filesystem::path& path);
// The chunker's half of that check, whatever the file's name.
bool splits_as_m4a(const std::filesystem::path& path);

// What the import sheet shows for one file. Never fails: every obstacle
// becomes the candidate's problem. Reads headers only, never decodes.
ImportCandidate probe(const std::filesystem::path& path);

}  // namespace tolvarin::import
