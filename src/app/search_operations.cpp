#include "app/app_core.h"
#include "library/search/search.h"

namespace tolvarin {

Result<search::SearchResults> AppCore::search(const search::SearchRequest& request) {
    // The generation is raised before waiting for the cache, so a search that
    // holds the cache now sees it at its next folder entry and lets go.
    const SearchStop stop = begin_search();
    const std::filesystem::path root = settings().root;
    return search_cache_.with_locked([&](SearchCache& cache) {
        return search::search(root, request, cache, [&stop] { return stop(); });
    });
}

}  // namespace tolvarin
