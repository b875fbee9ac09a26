#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "library/search/folder_files.h"
#include "library/search/search_cache.h"

namespace tolvarin::search {

// A document's text for searching: read whole (at most 4 MiB) from a regular
// file, not through a symbolic link, and valid UTF-8; nothing otherwise.
std::optional<std::string> read_text(const std::filesystem::path& path);

// Which title a document's first bytes give.
enum class TitleRule { Document, Transcript };

// A document of a recording folder with its folded plain text and title.
// When the previous cache holds an entry for the path whose size and
// modification time are still the file's, the entry is reused without
// reading the file. Otherwise the file is read, reduced and folded, and the
// result kept as fresh. Nothing, and
// nothing stored, for a file that is missing, not a regular file or cannot be
// read.
const CachedDocument* cached_document(const FolderFiles& files, std::string_view name, TitleRule rule,
                                      CacheUse& cache);

}  // namespace tolvarin::search
