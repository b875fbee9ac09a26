#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The link reference definitions of a document ("[label]: target 'title'"),
// as far as what their uses cost: the reader writes a definition's target
// and title out in full at every use of its label, so a long target used
// many times makes a page far larger than its document.
//
// Found without parsing, as an upper bound: any line that starts (after
// blanks, quote and list item markers) with a label and a colon is taken for
// a definition, and its size runs from the colon to the end of its title.
namespace tolvarin::share {

// A label longer than this is none (the reader takes up to 999 characters of
// up to four bytes each).
inline constexpr std::size_t kMaxLabelBytes = 4 * 999;

// A label's key as the reader matches it (case and runs of blanks aside),
// or none when the label holds what the reader folds in ways a byte key
// cannot follow: letters beyond ASCII, or a line break with the markers of
// the next line's containers.
std::optional<std::string> label_key(std::string_view label);

class LinkDefinitions {
public:
    explicit LinkDefinitions(std::string_view text);

    bool empty() const { return labels_.empty(); }

    // Whether a definition's label opens with the "[" at `at`.
    bool defines_at(std::size_t at) const;

    // The most bytes one use of `label` (the text between its brackets) may
    // make the reader write.
    std::size_t use_cost(std::string_view label) const;

private:
    void add(std::string_view label, std::size_t size, std::size_t at);

    std::unordered_map<std::string, std::size_t> sizes_;  // by key, the largest
    std::size_t loose_ = 0;    // the largest of those without a key that a use with a key may match
    std::size_t largest_ = 0;  // of all
    std::vector<std::size_t> labels_;  // where each definition's "[" is, in order
};

}  // namespace tolvarin::share
