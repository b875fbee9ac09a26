#pragma once

#include "library/search/search_cache.h"

namespace tolvarin {

// What searches keep between runs (the folded texts of the documents). The
// core owns one behind its own mutex, empty at start; only the library search
// reads and fills it.
using SearchCache = search::SearchCache;

}  // namespace tolvarin
