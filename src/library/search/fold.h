#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Folding brings queries and documents to one comparable form: lower case,
// Latin accents and Cyrillic letters as plain Latin letters, typographic
// quotes and dashes as ASCII, invisible marks gone, white space collapsed to
// single spaces and trimmed.
namespace tolvarin::search {

struct FoldedText {
    std::string text;
    // One entry per byte of `text`: the byte offset in the source of the
    // first byte of the character that produced it.
    std::vector<std::uint32_t> map;

    friend bool operator==(const FoldedText&, const FoldedText&) = default;
};

// The folded text with its map back to the source.
FoldedText fold_mapped(std::string_view source);

// The folded text alone, as fold_mapped gives it, without building the map.
std::string fold(std::string_view source);

}  // namespace tolvarin::search
