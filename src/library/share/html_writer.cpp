/*
 * Turns a stream of block, span and text events into HTML appended to one output string. Enter and
 * leave calls must arrive properly nested, because the writer keeps no stack of open tags. An
 * image changes the mode: its opening stops inside the alt attribute, and while alt_depth_ is
 * above zero the span calls write no inline tags and text still flows. The leave call that brings
 * the depth back to zero adds the saved title and closes the tag. Link and image attributes are
 * first joined and decoded by attribute_text, then escaped on output.
 */
#include "library/share/html_writer.h"

#include <array>
#include <optional>

#include "library/share/html_entities.h"

namespace tolvarin::share {
namespace {

// Bytes a link destination keeps as they are: letters, digits and the
// characters that separate or mark the parts of a URL. "&" and "'" become
// references; every other byte is percent-encoded.
constexpr std::array<bool, 256> kHrefSafe = [] {
    std::array<bool, 256> safe{};
    // "%" is kept so that an escape already in the destination survives: "%20" stays as it is and
    // does not become "%2520".
    for (unsigned char c : std::string_view("-_.+!*(),%#@?=;:/$~")) safe[c] = true;
    for (int c = '0'; c <= '9'; ++c) safe[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) safe[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) safe[c] = true;
    return safe;
}();

// The detail must be that of a table cell, since the cast is unchecked. Each value starts with a
// space so that it can directly follow the tag name; default alignment adds nothing.
std::string_view align_attribute(const void* detail) {
    switch (static_cast<const MD_BLOCK_TD_DETAIL*>(detail)->align) {
        case MD_ALIGN_LEFT:
            return " align=\"left\"";
        case MD_ALIGN_CENTER:
            return " align=\"center\"";
        case MD_ALIGN_RIGHT:
            return " align=\"right\"";
        case MD_ALIGN_DEFAULT:
            break;
    }
    return {};
}

// A reference that does not decode stays in the output as its source text. Nothing is escaped
// here, so the caller must escape the result.
void append_reference(std::string& out, std::string_view reference) {
    if (const std::optional<std::string> decoded = decode_entity(reference)) {
        out += *decoded;
    } else {
        out += reference;
    }
}

}  // namespace

std::string attribute_text(const MD_ATTRIBUTE& attribute,
                           const std::function<void(std::string_view, std::string&)>& plain) {
    std::string out;
    // Returns before the offset array is read, so an empty attribute needs none.
    if (attribute.size == 0) return out;
    // The offsets hold one more entry than there are pieces, and the last equals the size, which
    // ends the loop and makes i + 1 readable. For "a&amp;b" they are 0, 1, 6 and 7, giving the
    // pieces "a", "&amp;" and "b".
    for (unsigned i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
        const MD_OFFSET begin = attribute.substr_offsets[i];
        const std::string_view piece(attribute.text + begin, attribute.substr_offsets[i + 1] - begin);
        switch (attribute.substr_types[i]) {
            case MD_TEXT_ENTITY:
                append_reference(out, piece);
                break;
            case MD_TEXT_NULLCHAR:
                out += kReplacementCharacter;
                break;
            default:
                // Calling an empty std::function throws, so the default argument has to be tested
                // for and the piece copied unchanged.
                if (plain) {
                    plain(piece, out);
                } else {
                    out += piece;
                }
                break;
        }
    }
    return out;
}

void HtmlWriter::cr() {
    if (!out_.empty() && out_.back() != '\n') out_ += '\n';
}

// Copies unescaped runs in one go: `copied` is the first byte not yet written. For "a<b" the "<"
// at 1 flushes "a", adds "&lt;" and sets `copied` to 2, and the final append writes "b".
void HtmlWriter::escaped(std::string_view text) {
    std::size_t copied = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view reference;
        switch (text[i]) {
            case '"':
                reference = "&quot;";
                break;
            case '&':
                reference = "&amp;";
                break;
            case '<':
                reference = "&lt;";
                break;
            case '>':
                reference = "&gt;";
                break;
            default:
                // Goes on with the loop, past the flush below, so ordinary bytes wait for the next
                // special one or the end.
                continue;
        }
        out_.append(text.substr(copied, i - copied));
        out_ += reference;
        copied = i + 1;
    }
    out_.append(text.substr(copied));
}

void HtmlWriter::escaped_href(std::string_view url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : url) {
        // Plain char may be signed, and a byte of 0x80 or more would then index before the table.
        // Such bytes are encoded one by one, so "é" (C3 A9) becomes "%C3%A9".
        const auto c = static_cast<unsigned char>(ch);
        if (kHrefSafe[c]) {
            out_ += ch;
        } else if (c == '&') {
            out_ += "&amp;";
        } else if (c == '\'') {
            out_ += "&#x27;";
        } else {
            out_ += '%';
            out_ += kHex[c >> 4];
            out_ += kHex[c & 0xF];
        }
    }
}

// Serves both header and data cells, whose details have the same type. The tag stays open for the
// cell's text, and leave_block closes it.
void HtmlWriter::table_cell(const char* tag, const void* detail) {
    cr();
    out_ += '<';
    out_ += tag;
    out_ += align_attribute(detail);
    out_ += '>';
}

void HtmlWriter::enter_block(MD_BLOCKTYPE type, const void* detail) {
    switch (type) {
        case MD_BLOCK_DOC:
            break;
        case MD_BLOCK_QUOTE:
            cr();
            out_ += "<blockquote>\n";
            break;
        case MD_BLOCK_UL:
            cr();
            out_ += "<ul>\n";
            break;
        case MD_BLOCK_OL: {
            cr();
            const unsigned start = static_cast<const MD_BLOCK_OL_DETAIL*>(detail)->start;
            // The start attribute appears only when the number is not 1, so a list from 3 opens
            // with <ol start="3"> and a list from 0 also states its start.
            out_ += start == 1 ? std::string("<ol>\n") : "<ol start=\"" + std::to_string(start) + "\">\n";
            break;
        }
        case MD_BLOCK_LI: {
            cr();
            // No line feed follows, so an item's text can sit on the same line; a block inside the
            // item begins with its own cr().
            out_ += "<li>";
            const auto* item = static_cast<const MD_BLOCK_LI_DETAIL*>(detail);
            if (item->is_task) {
                // Any mark other than a space counts as checked.
                out_ += item->task_mark == ' ' ? "<input type=\"checkbox\" disabled=\"\" /> "
                                               : "<input type=\"checkbox\" checked=\"\" disabled=\"\" /> ";
            }
            break;
        }
        case MD_BLOCK_HR:
            cr();
            out_ += "<hr />\n";
            break;
        case MD_BLOCK_H:
            cr();
            out_ += "<h" + std::to_string(static_cast<const MD_BLOCK_H_DETAIL*>(detail)->level) + ">";
            break;
        case MD_BLOCK_CODE: {
            cr();
            // Decoded first and escaped below, so a reference in the language name is not escaped
            // twice. Without a language the class is left out altogether.
            const std::string lang = attribute_text(static_cast<const MD_BLOCK_CODE_DETAIL*>(detail)->lang);
            if (lang.empty()) {
                out_ += "<pre><code>";
            } else {
                out_ += "<pre><code class=\"language-";
                escaped(lang);
                out_ += "\">";
            }
            break;
        }
        case MD_BLOCK_HTML:
            // Raw HTML shows as the text it is, in a paragraph of its own.
        case MD_BLOCK_P:
            cr();
            out_ += "<p>";
            break;
        case MD_BLOCK_TABLE:
            cr();
            out_ += "<table>";
            break;
        case MD_BLOCK_THEAD:
            cr();
            out_ += "<thead>";
            cr();
            break;
        case MD_BLOCK_TBODY:
            cr();
            out_ += "<tbody>";
            cr();
            break;
        case MD_BLOCK_TR:
            cr();
            out_ += "<tr>";
            break;
        case MD_BLOCK_TH:
            table_cell("th", detail);
            break;
        case MD_BLOCK_TD:
            table_cell("td", detail);
            break;
    }
}

// For a heading the detail must carry the same level as on entry, since the closing tag is built
// from it.
void HtmlWriter::leave_block(MD_BLOCKTYPE type, const void* detail) {
    switch (type) {
        case MD_BLOCK_DOC:
            break;
        case MD_BLOCK_QUOTE:
            cr();
            out_ += "</blockquote>\n";
            break;
        case MD_BLOCK_UL:
            // No cr() is needed: the last item's "</li>" already ended with a line feed.
            out_ += "</ul>\n";
            break;
        case MD_BLOCK_OL:
            out_ += "</ol>\n";
            break;
        case MD_BLOCK_LI:
            out_ += "</li>\n";
            break;
        // The rule was written whole on entry.
        case MD_BLOCK_HR:
            break;
        case MD_BLOCK_H:
            out_ += "</h" + std::to_string(static_cast<const MD_BLOCK_H_DETAIL*>(detail)->level) + ">\n";
            break;
        case MD_BLOCK_CODE:
            out_ += "</code></pre>\n";
            break;
        case MD_BLOCK_HTML:
        case MD_BLOCK_P:
            out_ += "</p>\n";
            break;
        case MD_BLOCK_TABLE:
            cr();
            out_ += "</table>";
            cr();
            break;
        case MD_BLOCK_THEAD:
            cr();
            // The line feed is left to what follows: the table's body and its end both start with
            // cr().
            out_ += "</thead>";
            break;
        case MD_BLOCK_TBODY:
            cr();
            out_ += "</tbody>";
            cr();
            break;
        case MD_BLOCK_TR:
            cr();
            out_ += "</tr>";
            break;
        case MD_BLOCK_TH:
            out_ += "</th>";
            break;
        case MD_BLOCK_TD:
            out_ += "</td>";
            break;
    }
}

void HtmlWriter::enter_span(MD_SPANTYPE type, const void* detail) {
    // Tags cannot stand inside an attribute value, so only the text of nested spans is kept.
    // Nested images are still counted, or the inner image's end would close the outer one.
    if (alt_depth_ > 0) {
        if (type == MD_SPAN_IMG) ++alt_depth_;
        return;
    }
    switch (type) {
        case MD_SPAN_EM:
            out_ += "<em>";
            break;
        case MD_SPAN_STRONG:
            out_ += "<strong>";
            break;
        case MD_SPAN_DEL:
            out_ += "<del>";
            break;
        case MD_SPAN_CODE:
            out_ += "<code>";
            break;
        case MD_SPAN_A: {
            const auto* link = static_cast<const MD_SPAN_A_DETAIL*>(detail);
            out_ += "<a href=\"";
            // The destination is decoded before it is escaped: "&amp;" in the source becomes "&"
            // and is written as "&amp;", not as "&amp;amp;".
            escaped_href(attribute_text(link->href));
            if (const std::string title = attribute_text(link->title); !title.empty()) {
                // The leading quote closes the href value; the quote after this branch then closes
                // the title, or the href when there is no title.
                out_ += "\" title=\"";
                escaped(title);
            }
            out_ += "\">";
            break;
        }
        case MD_SPAN_IMG: {
            const auto* image = static_cast<const MD_SPAN_IMG_DETAIL*>(detail);
            image_opening(attribute_text(image->src), {});
            // The title comes after the alternative text in the output, so it is copied now;
            // leave_span does not read its detail.
            alt_title_ = attribute_text(image->title);
            alt_depth_ = 1;
            break;
        }
        default:
            // The parser is never asked for the other kinds.
            break;
    }
}

// Anything in the run other than these three characters, a line feed included, is dropped.
void HtmlWriter::quote_markers(std::string_view run) {
    for (const char c : run) {
        if (c == '>' || c == ' ' || c == '\t') out_ += c;
    }
}

void HtmlWriter::enter_image_of_class(std::string_view css_class, const MD_SPAN_IMG_DETAIL& image) {
    if (alt_depth_ > 0) {
        // The nested image's class and title are discarded, and the outer image's saved title
        // stays untouched.
        ++alt_depth_;
        return;
    }
    image_opening({}, css_class);
    alt_title_ = attribute_text(image.title);
    alt_depth_ = 1;
}

void HtmlWriter::enter_image_to_fill(std::string_view name, const MD_SPAN_IMG_DETAIL& image) {
    // Both forms begin alike, and the byte after the name tells them apart. Unlike the other
    // images, a nested one does write something here, so its name can be found in the output.
    out_ += kImageMark;
    out_ += name;
    if (alt_depth_ > 0) {
        out_ += kImageUseMark;
        ++alt_depth_;
        return;
    }
    out_ += kImageMark;
    alt_title_ = attribute_text(image.title);
    alt_depth_ = 1;
}

// A class wins over a source: `src` is used only when `css_class` is empty. The alt attribute is
// left open and alt_depth_ is not changed, so a caller that goes on with span events must set the
// depth itself.
void HtmlWriter::image_opening(std::string_view src, std::string_view css_class) {
    if (css_class.empty()) {
        out_ += "<img src=\"";
        escaped_href(src);
    } else {
        out_ += "<img class=\"";
        escaped(css_class);
    }
    out_ += "\" alt=\"";
}

void HtmlWriter::leave_span(MD_SPANTYPE type, const void*) {
    if (alt_depth_ > 0) {
        // Only the end of an image lowers the depth. With one image nested in another the depth is
        // 2: the inner end makes it 1 and returns, the outer end makes it 0 and goes on to close
        // the tag.
        if (type != MD_SPAN_IMG || --alt_depth_ > 0) return;
        if (!alt_title_.empty()) {
            // The leading quote closes the alt value; without a title, the quote in the ending
            // below does so.
            out_ += "\" title=\"";
            escaped(alt_title_);
        }
        out_ += "\" />";
        return;
    }
    switch (type) {
        case MD_SPAN_EM:
            out_ += "</em>";
            break;
        case MD_SPAN_STRONG:
            out_ += "</strong>";
            break;
        case MD_SPAN_DEL:
            out_ += "</del>";
            break;
        case MD_SPAN_CODE:
            out_ += "</code>";
            break;
        case MD_SPAN_A:
            out_ += "</a>";
            break;
        default:
            break;
    }
}

void HtmlWriter::text(MD_TEXTTYPE type, std::string_view text) {
    switch (type) {
        case MD_TEXT_NULLCHAR:
            out_ += kReplacementCharacter;
            break;
        case MD_TEXT_BR:
            // Inside an alt attribute a break becomes one space, which keeps the words on either
            // side apart without a tag.
            out_ += alt_depth_ > 0 ? " " : "<br />\n";
            break;
        case MD_TEXT_SOFTBR:
            out_ += alt_depth_ > 0 ? " " : "\n";
            break;
        case MD_TEXT_ENTITY:
            if (const std::optional<std::string> decoded = decode_entity(text)) {
                // Decoding comes first, so "&copy;" is written as the character itself, while
                // "&lt;" becomes "<" and is escaped again. An unknown "&foo;" shows literally, as
                // "&amp;foo;".
                escaped(*decoded);
            } else {
                escaped(text);
            }
            break;
        default:
            // Code and raw HTML come through here too and are escaped like ordinary text.
            escaped(text);
            break;
    }
}

}  // namespace tolvarin::share
