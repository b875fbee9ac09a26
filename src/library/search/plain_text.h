#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Markdown documents reduced to the text a reader sees, line by line, for
// searching and for snippets.
namespace tolvarin::search {

// One line per non-empty line of the document, joined by "\n": heading, quote,
// list and task marks at the start go, links keep their text, image links,
// backticks, "*" and "__" go. A first line "# Transcript" is dropped.
std::string plain_text(std::string_view markdown);

// For a text that starts with "[": the byte index just past the ")" that
// closes a Markdown link "[text](target)", or nothing when the text does not
// start one (no "](" before the first line feed).
std::optional<std::size_t> link_end(std::string_view text);

}  // namespace tolvarin::search
