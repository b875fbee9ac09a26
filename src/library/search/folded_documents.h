#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/search/folder_files.h"
#include "library/search/search_cache.h"

namespace tolvarin::search {

// A document's text for searching: read whole (at most 4 MiB) from a regular
// file, not through a symbolic link, and valid UTF-8; nothing otherwise.
std::optional<std::string> read_text(const std::filesystem::path& path);

// Which title a document's first bytes give.
enum class TitleRule { Document, Transcript };

// A document of a recording folder as a search for `terms` sees it.
struct DocumentText {
    // The cache's entry; nothing for a file that is missing, not a regular
    // file or cannot be read.
    const CachedDocument* doc = nullptr;
    // The folded plain text; nothing when the entry's runs show that no term
    // occurs in it (the text would then answer as an empty one does).
    std::shared_ptr<const std::string> folded;
};

// A document of a recording folder with its folded plain text and title.
// When the previous cache holds an entry for the path whose size and
// modification time are still the file's, the entry is reused: its text,
// else, when its runs let a term through, the file read again. Otherwise
// the file is read, reduced and folded, and the result kept as fresh. Texts
// are kept while the cache's room lasts; past it, their runs.
DocumentText cached_document(const FolderFiles& files, std::string_view name, TitleRule rule,
                             const std::vector<std::string>& terms, CacheUse& cache);

}  // namespace tolvarin::search
