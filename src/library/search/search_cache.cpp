#include "library/search/search_cache.h"

#include <utility>

namespace tolvarin::search {
namespace {

// A node of a hash map: the key and entry, the next pointer and the hash.
template <typename Map>
std::size_t table_bytes(const Map& map) {
    std::size_t total = map.bucket_count() * sizeof(void*);
    for (const auto& entry : map) total += sizeof(entry) + 2 * sizeof(void*) + entry.first.capacity() + 1;
    return total;
}

}  // namespace

std::size_t cache_bytes(const SearchCache& cache) {
    std::size_t total = table_bytes(cache.documents) + table_bytes(cache.kinds);
    for (const auto& [path, doc] : cache.documents) {
        // The shared text with its control block.
        if (doc.folded) total += sizeof(std::string) + doc.folded->capacity() + 1 + 2 * sizeof(long);
        if (doc.title) total += doc.title->capacity() + 1;
    }
    return total;
}

}  // namespace tolvarin::search
