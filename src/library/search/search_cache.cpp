#include "library/search/search_cache.h"

#include <utility>

namespace tolvarin::search {

std::size_t cache_bytes(const SearchCache& cache) {
    std::size_t total = cache.documents.bucket_count() * sizeof(void*);
    for (const auto& [path, doc] : cache.documents) {
        // The node with its key and entry, the path text, the shared text
        // with its control block.
        total += sizeof(std::pair<const std::string, CachedDocument>) + 2 * sizeof(void*);
        total += path.capacity() + 1;
        if (doc.folded) total += sizeof(std::string) + doc.folded->capacity() + 1 + 2 * sizeof(long);
    }
    return total;
}

}  // namespace tolvarin::search
