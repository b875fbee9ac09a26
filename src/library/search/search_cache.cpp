#include "library/search/search_cache.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tolvarin::search {
namespace {

// A node of a hash map: the key and entry, the next pointer and the hash.
template <typename Map>
std::size_t table_bytes(const Map& map) {
    std::size_t total = map.bucket_count() * sizeof(void*);
    for (const auto& entry : map) total += sizeof(entry) + 2 * sizeof(void*) + entry.first.capacity() + 1;
    return total;
}

// Fresh entries replace the out-of-date ones of their paths; answers how
// many there were.
template <typename Map>
std::size_t add_fresh(Map& kept, Map SearchCache::*map, std::vector<CacheUse>& uses) {
    std::size_t added = 0;
    for (CacheUse& use : uses) added += (use.fresh.*map).size();
    if (added == 0) return 0;
    kept.reserve(kept.size() + added);
    for (CacheUse& use : uses) {
        Map& fresh = use.fresh.*map;
        // A first search has nothing to replace.
        if (!kept.empty()) {
            for (const auto& entry : fresh) kept.erase(entry.first);
        }
        kept.merge(fresh);
    }
    return added;
}

template <typename Map>
void drop_unused(Map& kept, std::uint64_t search) {
    std::erase_if(kept, [search](const auto& entry) { return entry.second.used_by != search; });
}

// Lets texts give way to their runs, least recently used first (the larger
// first among equals, so that fewer documents must be read again), until
// the texts fit the budget.
void fit_budget(SearchCache& cache) {
    std::size_t held = text_bytes(cache);
    if (held <= cache.text_budget) return;
    std::vector<CachedDocument*> texts;
    for (auto& [path, doc] : cache.documents) {
        if (doc.folded) texts.push_back(&doc);
    }
    std::sort(texts.begin(), texts.end(), [](const CachedDocument* a, const CachedDocument* b) {
        if (a->used_by != b->used_by) return a->used_by < b->used_by;
        return a->folded->size() > b->folded->size();
    });
    for (CachedDocument* doc : texts) {
        if (held <= cache.text_budget) break;
        held -= doc->folded->size();
        doc->grams = GramFilter(*doc->folded);
        doc->folded.reset();
    }
}

}  // namespace

bool CacheUse::take_room(std::size_t bytes) {
    if (!room) return false;
    const auto wanted = static_cast<std::int64_t>(bytes);
    if (room->fetch_sub(wanted, std::memory_order_relaxed) >= wanted) return true;
    room->fetch_add(wanted, std::memory_order_relaxed);
    return false;
}

std::size_t text_bytes(const SearchCache& cache) {
    std::size_t total = 0;
    for (const auto& [path, doc] : cache.documents) {
        if (doc.folded) total += doc.folded->size();
    }
    return total;
}

void settle(SearchCache& cache, std::vector<CacheUse>& uses, bool stopped) {
    std::size_t used = 0;
    for (CacheUse& use : uses) {
        used += use.reused;
        for (const std::string& path : use.dropped) {
            cache.documents.erase(path);
            cache.kinds.erase(path);
        }
    }
    used += add_fresh(cache.documents, &SearchCache::documents, uses);
    used += add_fresh(cache.kinds, &SearchCache::kinds, uses);
    // A complete search keeps only what it used; when it used every entry,
    // as a search over an unchanged library does, there is nothing to sweep.
    if (!stopped && used != cache.documents.size() + cache.kinds.size()) {
        drop_unused(cache.documents, cache.searches);
        drop_unused(cache.kinds, cache.searches);
    }
    fit_budget(cache);
}

std::size_t cache_bytes(const SearchCache& cache) {
    std::size_t total = table_bytes(cache.documents) + table_bytes(cache.kinds);
    for (const auto& [path, doc] : cache.documents) {
        // The shared text with its control block.
        if (doc.folded) total += sizeof(std::string) + doc.folded->capacity() + 1 + 2 * sizeof(long);
        if (doc.title) total += doc.title->capacity() + 1;
        total += doc.grams.bytes();
    }
    for (const auto& [path, state] : cache.kinds) {
        if (state.output) total += state.output->capacity() + 1;
    }
    return total;
}

}  // namespace tolvarin::search
