#pragma once

#include <filesystem>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/error/result.h"
#include "library/search/search_cache.h"
#include "library/search/search_request.h"

// Search over the whole library: every term of the query must occur, folded,
// in a recording's title, written document, project name or transcript.
namespace tolvarin::search {

inline constexpr std::uint32_t kDefaultLimit = 100;
inline constexpr std::uint32_t kMaxLimit = 500;
// A large library is walked by up to this many threads at once.
inline constexpr std::size_t kMaxWalkers = 4;

// The number of hits a request gets: 100 when not given, at least 1, at most 500.
std::uint32_t effective_limit(const std::optional<std::uint32_t>& limit);

// The number of threads that walk a large library: kMaxWalkers, or fewer
// when the process may run on fewer processors.
std::size_t max_walkers();

// Searches the projects under `root`, best matches first. `stop` is asked
// before each folder entry, from several threads at once in a large
// library; once it answers true the walk ends and the matches found so far
// are answered. The cache is taken over for the search
// and left with the documents it looked at (plus, after a stop, those it did
// not reach). Fails only when the projects cannot be listed.
Result<SearchResults> search(const std::filesystem::path& root, const SearchRequest& request, SearchCache& cache,
                             const std::function<bool()>& stop);

}  // namespace tolvarin::search
