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

// What a complete search did not reuse goes; a stopped one keeps it. Fresh
// entries replace the out-of-date ones of their paths.
template <typename Map>
void settle_map(Map& kept, Map SearchCache::*map, std::vector<CacheUse>& uses, bool stopped) {
    for (auto it = kept.begin(); it != kept.end();) {
        if (!std::exchange(it->second.reused, false) && !stopped) {
            it = kept.erase(it);
        } else {
            ++it;
        }
    }
    for (CacheUse& use : uses) {
        Map& fresh = use.fresh.*map;
        for (const auto& entry : fresh) kept.erase(entry.first);
        kept.merge(fresh);
    }
}

}  // namespace

void settle(SearchCache& cache, std::vector<CacheUse>& uses, bool stopped) {
    for (CacheUse& use : uses) {
        for (const std::string& path : use.dropped) {
            cache.documents.erase(path);
            cache.kinds.erase(path);
        }
    }
    settle_map(cache.documents, &SearchCache::documents, uses, stopped);
    settle_map(cache.kinds, &SearchCache::kinds, uses, stopped);
}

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
