#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace tolvarin::search {

// A document as the last search that looked at it saw it. Size and time tell
// whether the file changed since; the folded text is shared with searches
// that still use it.
struct CachedDocument {
    std::uint64_t size = 0;
    std::optional<std::chrono::nanoseconds> modified;
    std::shared_ptr<const std::string> folded;
};

// Folded plain texts of documents by the document's path, kept between
// searches so that unchanged files are not read again.
using FoldedDocuments = std::unordered_map<std::string, CachedDocument>;

struct SearchCache {
    FoldedDocuments documents;
};

// The bytes the cache holds: the folded texts, the paths and the entries.
std::size_t cache_bytes(const SearchCache& cache);

}  // namespace tolvarin::search
