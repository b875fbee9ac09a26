#pragma once

#include <cstddef>
#include <string_view>

// Finding a folded term in a folded text.
namespace tolvarin::search {

// Where `term` first occurs in `text` at or after `from`, or npos; as
// std::string_view::find answers. That one compares the term afresh from
// every place that starts like it, so a long phrase against a document that
// repeats its start (a transcript stuck on one sentence) costs the product
// of their lengths; this one stays linear in the text.
std::size_t find_term(std::string_view text, std::string_view term, std::size_t from = 0);

}  // namespace tolvarin::search
