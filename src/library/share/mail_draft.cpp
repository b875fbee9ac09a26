#include "library/share/mail_draft.h"

#include "core/text/unicode.h"
#include "library/share/shot_refs.h"

namespace tolvarin::share {
namespace {

constexpr std::string_view kEllipsis = "…";

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

std::size_t encoded_size(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += unreserved(c) ? 1 : 3;
    return n;
}

std::string crlf_lines(std::string_view text) {
    std::string lf;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        lf += text[i];
    }
    std::string out;
    for (char c : lf) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string_view trim_end(std::string_view s) {
    const std::string_view trimmed = text::trim_white_space(s);
    return s.substr(0, static_cast<std::size_t>(trimmed.data() - s.data()) + trimmed.size());
}

// Whole pieces, each ending after a line feed or a space, as long as the
// encoded text with its ellipsis stays within the limit.
std::string shortened(std::string_view body) {
    std::size_t taken = 0;
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find_first_of("\n ", start);
        end = end == std::string_view::npos ? body.size() : end + 1;
        if (encoded_size(body.substr(0, end)) + encoded_size(kEllipsis) > kMaxEncodedBody) break;
        taken = end;
        start = end;
    }
    std::string out(trim_end(body.substr(0, taken)));
    out += kEllipsis;
    return out;
}

// A subject is one header line: a line break in it would start another
// header in the mail program, so every control character becomes a space.
std::string one_line(std::string_view subject) {
    std::string out;
    out.reserve(subject.size());
    std::size_t offset = 0;
    while (offset < subject.size()) {
        const std::size_t start = offset;
        const std::optional<char32_t> c = text::next_code_point(subject, offset);
        if (c && text::is_control(*c)) out += ' ';
        else out.append(subject.substr(start, offset - start));
    }
    return out;
}

}  // namespace

std::string encode_component(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string mail_body(std::string_view header, const std::optional<std::string>& markdown) {
    std::string body(header);
    if (!markdown) return body;
    body += "\n\n";
    // The body carries the Markdown source, so only its screenshot
    // references go; nothing is rendered.
    body += text::trim_white_space(retarget_shots(*markdown, [](std::string_view) { return false; }));
    return body;
}

std::string mailto(std::string_view subject, std::string_view body) {
    std::string text = crlf_lines(text::trim_white_space(body));
    if (encoded_size(text) > kMaxEncodedBody) text = shortened(text);
    return "mailto:?subject=" + encode_component(one_line(subject)) + "&body=" + encode_component(text);
}

}  // namespace tolvarin::share
