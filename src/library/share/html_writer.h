#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <md4c.h>

// Writes the events of the Markdown reader (md4c) as HTML in the form of the
// CommonMark reference renderer and its GitHub table, strikethrough and
// task-list extensions: the same tags, attributes, escaping and line feeds,
// so a page reads as it always has. It writes what it is given: choosing the
// events, and so what is safe, is the caller's job. Raw HTML it is handed is
// still written as escaped text.
namespace tolvarin::share {

// See HtmlWriter::enter_image_to_fill. The text reaches the writer without
// NUL bytes, and no character reference or escape writes one.
inline constexpr char kImageMark = '\0';
inline constexpr char kImageUseMark = '\1';

// The text of an md4c attribute (a link's destination, a title), with its
// character references decoded; its pieces of plain text go through
// `plain(piece, out)`, which appends them to `out` as they are to be.
std::string attribute_text(const MD_ATTRIBUTE& attribute,
                           const std::function<void(std::string_view, std::string&)>& plain = {});

class HtmlWriter {
public:
    void enter_block(MD_BLOCKTYPE type, const void* detail);
    void leave_block(MD_BLOCKTYPE type, const void* detail);
    void enter_span(MD_SPANTYPE type, const void* detail);
    void leave_span(MD_SPANTYPE type, const void* detail);
    void text(MD_TEXTTYPE type, std::string_view text);
    // A run of quote markers and blanks shown as text: written as it is,
    // since ">" needs no reference in text or in a quoted attribute.
    void quote_markers(std::string_view run);
    // An image whose picture a rule of the page's style gives its class, in
    // place of a source; ended by leave_span(MD_SPAN_IMG) as any image.
    void enter_image_of_class(std::string_view css_class, const MD_SPAN_IMG_DETAIL& image);
    // An image whose source is not known yet: `kImageMark`, its name and
    // `kImageMark` take the place of the image's opening up to its alt
    // attribute; inside an alternative text, where nothing of the image is
    // written, `kImageMark`, the name and `kImageUseMark` say that it was
    // used. The marks are bytes that no page holds.
    void enter_image_to_fill(std::string_view name, const MD_SPAN_IMG_DETAIL& image);
    // The opening of an image up to its alt attribute: with the source
    // `src`, or else of the class `css_class`.
    void image_opening(std::string_view src, std::string_view css_class);

    // The size the page may reach; past it `past_budget()` says so and the
    // caller stops.
    void set_budget(std::size_t bytes) { budget_ = bytes; }
    bool past_budget() const { return out_.size() > budget_; }

    // Text that is already HTML.
    void verbatim(std::string_view html) { out_ += html; }

    // Room for the page ahead of writing it.
    void reserve(std::size_t bytes) { out_.reserve(bytes); }
    std::string take() { return std::move(out_); }

private:
    // A line feed unless the output is empty or already ends with one.
    void cr();
    void escaped(std::string_view text);
    void escaped_href(std::string_view url);
    void table_cell(const char* tag, const void* detail);

    std::string out_;
    std::size_t budget_ = static_cast<std::size_t>(-1);
    // Inside an image the writer is writing its alt attribute: only text
    // goes out, and images nested in the alternative text count here.
    int alt_depth_ = 0;
    // The title of the image whose alt attribute is open.
    std::string alt_title_;
};

}  // namespace tolvarin::share
