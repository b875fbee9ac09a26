#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "library/share/hostile_markdown.h"

// Documents of a given size in the shapes that make a search's reading of
// Markdown slow (runs of "[" and "![" that open no link, links that never
// close, runs of the marks it drops), with the plain text a search sees in
// each. Shared by the search tests and the search text benchmark.
namespace tolvarin::search::test {

struct SearchTextShape {
    std::string name;
    std::string text;
    // The text's plain text.
    std::string plain;
};

// `piece` repeated to `size` bytes on one line; a whole number of pieces, so
// that the expected plain text does not depend on where the cut falls.
inline std::string line_of(std::size_t size, std::string_view piece) {
    return tolvarin::test::repeated(piece, size / piece.size());
}

inline std::vector<SearchTextShape> search_text_shapes(std::size_t size) {
    using tolvarin::test::repeated;
    std::vector<SearchTextShape> shapes;
    // A line that stays as it is.
    const auto kept = [&](std::string name, std::string text) {
        std::string plain = text;
        shapes.push_back({std::move(name), std::move(text), std::move(plain)});
    };
    // A line whose marks all go.
    const auto dropped = [&](std::string name, std::string text) {
        shapes.push_back({std::move(name), std::move(text), std::string()});
    };
    kept("\"![\" repeated", line_of(size, "!["));
    kept("\"[\" only", line_of(size, "["));
    kept("\"[x](\" repeated, never closed", line_of(size, "[x]("));
    kept("\"![x](\" repeated, never closed", line_of(size, "![x]("));
    kept("\"[\" runs, then \"]\" runs", std::string(size / 2, '[') + std::string(size / 2, ']'));
    kept("\"](\" repeated", line_of(size, "]("));
    kept("\"<\" only", line_of(size, "<"));
    kept("\"a_\" repeated", line_of(size, "a_"));
    kept("lines of \"[a](\"", line_of(size, "[a](\n").substr(0, size / 5 * 5 - 1));
    kept("lines of \"![[\"", line_of(size, "![[\n").substr(0, size / 4 * 4 - 1));
    // Not white space, so no trimming takes it; folding then drops it.
    kept("zero-width spaces", line_of(size, "\u200B"));
    {
        std::string text = line_of(size - 4, "[x](");
        text += ")";
        shapes.push_back({"\"[x](\" repeated, closed at the end", std::move(text), "x"});
    }
    {
        std::string text = line_of(size - 5, "![x](");
        text += ")";
        shapes.push_back({"\"![x](\" repeated, closed at the end", std::move(text), ""});
    }
    {
        const std::size_t opens = size - 4;
        shapes.push_back({"\"[\" runs, then one link", std::string(opens, '[') + "](x)", std::string(opens - 1, '[')});
    }
    shapes.push_back({"\"__a\" repeated", line_of(size, "__a"), std::string(size / 3, 'a')});
    dropped("\"*\" only", line_of(size, "*"));
    dropped("\"__\" only", line_of(size, "__"));
    dropped("backticks only", line_of(size, "`"));
    dropped("\"#\" only", line_of(size, "#"));
    dropped("\">\" only", line_of(size, ">"));
    dropped("\"> \" repeated", line_of(size, "> "));
    // Trimming takes the last mark's space first, so the last mark stays.
    shapes.push_back({"\"- [ ] \" repeated", line_of(size, "- [ ] "), "[ ]"});
    shapes.push_back({"\"1. \" repeated", line_of(size, "1. "), "1."});
    return shapes;
}

// A transcript stuck on one sentence, as speech recognition sometimes gets,
// and a phrase pasted from it: the phrase starts at every sentence.
inline std::string stuck_transcript(std::size_t size, std::string_view last) {
    std::string text = line_of(size - last.size(), "Thank you. ");
    text += last;
    return text;
}

inline std::string pasted_phrase(std::size_t sentences, std::string_view last) {
    return tolvarin::test::repeated("thank you. ", sentences) + std::string(last);
}

}  // namespace tolvarin::search::test
