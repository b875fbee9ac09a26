#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvarin::search {

// The folded terms of a query, in order of first appearance, without
// duplicates: each word, or each phrase between double quotes (straight or
// typographic), folded and stripped of quote characters at its ends.
std::vector<std::string> parse_query(std::string_view query);

}  // namespace tolvarin::search
