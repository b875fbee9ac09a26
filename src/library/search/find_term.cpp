#include "library/search/find_term.h"

#include <string.h>

namespace tolvarin::search {

std::size_t find_term(std::string_view text, std::string_view term, std::size_t from) {
    if (from > text.size()) return std::string_view::npos;
    if (term.empty()) return from;
    // Also keeps an empty view's null data away from memmem.
    if (term.size() > text.size() - from) return std::string_view::npos;
    // glibc's memmem is the two-way search for long terms, linear whatever
    // the input, and a skipping search for short ones.
    const void* found = ::memmem(text.data() + from, text.size() - from, term.data(), term.size());
    if (found == nullptr) return std::string_view::npos;
    return static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

}  // namespace tolvarin::search
