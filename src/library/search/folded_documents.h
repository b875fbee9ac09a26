#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "library/search/search_cache.h"

namespace tolvarin::search {

// A document's text for searching: read whole (at most 4 MiB) from a regular
// file, not through a symbolic link, and valid UTF-8; nothing otherwise.
std::optional<std::string> read_text(const std::filesystem::path& path);

// The folded plain text of a document. An entry of `previous` for the path
// is taken out of it; when the file's size and modification time are still
// those of the entry, the entry moves to `next` and its text is reused without
// reading the file. Otherwise the file is read, reduced and folded, and the
// result stored in `next`. Nothing, and nothing stored, for a file that is
// missing, not a regular file or cannot be read.
std::shared_ptr<const std::string> folded(const std::filesystem::path& path, FoldedDocuments& previous,
                                          FoldedDocuments& next);

}  // namespace tolvarin::search
