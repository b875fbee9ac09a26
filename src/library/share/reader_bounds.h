#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

// A "[" past the bound stands in the text as a Unicode noncharacter, which
// the reader takes as plain text at no cost; the page gets "[" back in its
// place. A backslash would do as well but costs the reader a mark of its
// own, and would show in code.
inline constexpr std::string_view kOpenerStandIn = "\xEF\xB7\x90";  // U+FDD0

struct BoundText {
    std::string markdown;
    bool stood_in = false;  // whether the page is to get its "[" back
};

// The Markdown with every "[" past the first `kMaxLinkOpeners` replaced by
// the stand-in (or escaped, when the text holds the stand-in itself), and
// on every line that starts with more quote or list item markers than its
// bound (`kMaxLineContainers`, or `kCommonLineContainers` once the budget is
// spent) the first marker past them escaped, so that the rest of the line is
// text. All other text is unchanged.
BoundText bound_reader_load(std::string markdown);

// The page with "[" back in place of each stand-in.
std::string restore_openers(std::string html);

}  // namespace tolvarin::share
