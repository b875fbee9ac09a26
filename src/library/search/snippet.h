#pragma once

#include <string>
#include <string_view>
#include <vector>

// The snippet of a search hit: a short piece of a document around the first
// match, with every match marked.
namespace tolvarin::search {

// Characters shown before the first match, and from its start on.
inline constexpr std::size_t kSnippetCharsBefore = 60;
inline constexpr std::size_t kSnippetCharsFrom = 160;

struct SnippetPart {
    std::string text;
    bool hit = false;  // the text of a match, else text around matches

    friend bool operator==(const SnippetPart&, const SnippetPart&) = default;
};

// The parts of the window around the first occurrence of any term in the
// plain text (its start when none occurs), cut at white space where it can
// be and marked with "…" where text was cut off. `terms` are folded.
std::vector<SnippetPart> snippet(std::string_view text, const std::vector<std::string>& terms);

// The words of `text` joined by single spaces, with one space kept at either
// end where the text had white space; " " for a text of white space alone.
std::string keep_edges(std::string_view text);

}  // namespace tolvarin::search
