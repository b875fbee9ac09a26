#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

// The Markdown reader and HTML writer of a share page, in the process that
// calls them. The share page runs them in a renderer process of their own
// (markdown_render.h), which this is the work of.
namespace tolvarin::share {

// Which screenshot images the page shows, by name.
struct ShotChoice {
    enum class Mode : char {
        // Shown with a source that the caller fills in: the writer leaves
        // the image's mark (HtmlWriter::enter_image_to_fill).
        Embedded = 'e',
        // Shown with the name as its source.
        Linked = 'l',
        // None shown.
        Omitted = 'o',
    };
    Mode mode = Mode::Omitted;
    std::set<std::string> names;
};

enum class HtmlStop {
    None,
    PastBudget,  // the page grew past the budget it was given
    Failed,      // the reader could not take the text
};

struct MarkdownHtml {
    std::string html;  // empty unless `stop` is None
    HtmlStop stop = HtmlStop::None;
};

// CommonMark with tables, strikethrough and task lists, as an HTML fragment
// of at most `budget` bytes; the reader stops as soon as the page passes it.
MarkdownHtml markdown_html(std::string_view markdown, const ShotChoice& shots, std::size_t budget);

// The document as one paragraph of its text, at most three times its size:
// only an "&" or "<" that a browser would read as markup is a reference.
std::string plain_html(std::string_view markdown);

}  // namespace tolvarin::share
