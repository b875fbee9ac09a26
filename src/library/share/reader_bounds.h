#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "library/share/stand_ins.h"

// Bounds on what one shared document asks of the Markdown reader, applied
// before it reads the text.
//
// The reader is linear, but what it keeps and makes per mark is not small:
// three records for every "[" that may open a link or image (a few megabytes
// of "[" take hundreds of megabytes and seconds), and a block with its tags
// for every container marker, so a line of millions of ">" makes millions of
// nested quotes and a page of a hundred megabytes. The bounds sit far above
// what people write (a long summary has hundreds of links and nests lists a
// few levels deep), so ordinary documents are read as they are; past them
// the further marks are read as text.
namespace tolvarin::share {

// Unescaped "[" in one document that may open a link or an image.
inline constexpr std::size_t kMaxLinkOpeners = 50'000;
// Block quote and list item markers that start one line.
inline constexpr std::size_t kMaxLineContainers = 100;
// Lines nesting past this depth, each up to the bound above, would still
// make a block for nearly every byte of a document of them; the markers
// past it, all lines together, have a budget, and once it is spent a line
// keeps this many.
inline constexpr std::size_t kCommonLineContainers = 10;
inline constexpr std::size_t kMaxDeepContainers = 50'000;

// The reader pairs each "]" with the last open "[" of its paragraph and then
// walks the paragraph's lines from its first one to the pair's; the pair's
// cost is taken as the number of lines before the "]" in the run of lines
// without a blank one (at least the reader's paragraph). All pairs of one
// document together may cost this many lines; past it a pair reads as text.
inline constexpr std::size_t kMaxBracketLineWalk = 5'000'000;
// Link references write their definition's target and title at every use:
// all uses together may ask for the document's own size and this much more;
// past it a use reads as the text it is in the document.
inline constexpr std::size_t kReferenceAllowance = 64 * 1024;

struct BoundText {
    std::string markdown;
    // What stands in for the characters made text, when any is; the page
    // shows them as they are in the document.
    std::optional<StandIns> stand_ins;
    // The document holds so many noncharacters that nothing is left to stand
    // in for a character past a bound: it is to be shown as plain text.
    bool plain = false;
};

// The Markdown with a stand-in in place of
// - every "[" past the first `kMaxLinkOpeners`;
// - both brackets of every pair past `kMaxBracketLineWalk` or past the
//   reference allowance;
// - on every line that starts with more quote or list item markers than its
//   bound (`kMaxLineContainers`, or `kCommonLineContainers` once the budget
//   is spent), the first marker past them, so that the rest of the line is
//   text.
// All other text is unchanged.
BoundText bound_reader_load(std::string markdown);

}  // namespace tolvarin::share
