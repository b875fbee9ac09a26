/*
 * Takes a multipart/form-data request apart: form_boundary() gets the boundary from the header
 * value, parse_form() cuts the body at it, and parse_part() reads the headers and data of each
 * piece. One bad part makes the whole body fail, so a caller never sees half a form. Names of
 * headers and parameters are matched without regard to case, while their values keep theirs.
 */
#include "support/multipart_form.h"

#include <algorithm>
#include <cctype>

namespace tolvarin::test {
namespace {

constexpr std::string_view kCrlf = "\r\n";

std::string lower(std::string_view s) {
    std::string out(s);
    // std::tolower is undefined for negative values, which a plain char above 127 can be; hence
    // the unsigned char.
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The value of `key="value"` (or unquoted) among the ";"-separated
// parameters of a header value.
std::optional<std::string> parameter(std::string_view header, std::string_view key) {
    // Starts at the first ";", so the media type or disposition before it is never taken for a
    // parameter.
    std::size_t at = header.find(';');
    while (at != std::string_view::npos) {
        std::string_view rest = header.substr(at + 1);
        const std::size_t eq = rest.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        const std::string_view name = trim(rest.substr(0, eq));
        rest = rest.substr(eq + 1);
        std::string value;
        std::size_t next;
        if (!rest.empty() && rest.front() == '"') {
            const std::size_t close = rest.find('"', 1);
            if (close == std::string_view::npos) return std::nullopt;
            value = rest.substr(1, close - 1);
            // Searched from the closing quote on, so a ";" inside the quotes does not end the
            // value.
            next = rest.find(';', close);
        } else {
            next = rest.find(';');
            value = trim(rest.substr(0, next));
        }
        // Only the name found is lowered; `key` has to be given in lower case.
        if (lower(name) == key) return value;
        if (next == std::string_view::npos) return std::nullopt;
        // `next` counts from the start of `rest`, a tail of the header, and is turned into a
        // position in the header. In `form-data; name="a"; filename="b"` (33 characters) `rest`
        // after the first "=" has 17 and `next` is 3, so `at` becomes 33 - 17 + 3 = 19, the second
        // ";".
        at = header.size() - rest.size() + next;
    }
    return std::nullopt;
}

std::optional<FormField> parse_part(std::string_view part) {
    const std::size_t head_end = part.find("\r\n\r\n");
    if (head_end == std::string_view::npos) return std::nullopt;
    FormField field;
    bool disposition = false;
    std::string_view head = part.substr(0, head_end);
    while (!head.empty()) {
        const std::size_t end = head.find(kCrlf);
        const std::string_view line = head.substr(0, end);
        // The last header line has no line break, as the head was cut before the blank line; an
        // empty rest then ends the loop.
        head = end == std::string_view::npos ? std::string_view() : head.substr(end + 2);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        const std::string name = lower(trim(line.substr(0, colon)));
        const std::string_view value = trim(line.substr(colon + 1));
        if (name == "content-disposition") {
            if (!lower(value).starts_with("form-data")) return std::nullopt;
            auto field_name = parameter(value, "name");
            if (!field_name) return std::nullopt;
            field.name = *field_name;
            field.filename = parameter(value, "filename");
            disposition = true;
        } else if (name == "content-type") {
            field.content_type = std::string(value);
        }
    }
    if (!disposition) return std::nullopt;
    // Skips the four bytes of the blank line and takes the rest as it is, line breaks and zero
    // bytes included.
    field.data = part.substr(head_end + 4);
    return field;
}

}  // namespace

std::optional<std::string> form_boundary(std::string_view content_type) {
    if (!lower(content_type).starts_with("multipart/form-data")) return std::nullopt;
    // Given the header as it came, not lowered, because the boundary must match the body exactly.
    auto boundary = parameter(content_type, "boundary");
    if (!boundary || boundary->empty()) return std::nullopt;
    return boundary;
}

std::optional<std::vector<FormField>> parse_form(std::string_view boundary, std::string_view body) {
    const std::string opening = "--" + std::string(boundary);
    // The line break before a boundary belongs to the separator, so it does not end up in the
    // part's data.
    const std::string separator = "\r\n" + opening;
    if (!body.starts_with(opening)) return std::nullopt;
    std::vector<FormField> fields;
    std::size_t at = opening.size();
    for (;;) {
        const std::string_view after = body.substr(at);
        if (after.starts_with("--")) {
            // The closing line; only a line break may follow it.
            const std::string_view tail = after.substr(2);
            if (!tail.empty() && tail != kCrlf) return std::nullopt;
            return fields;
        }
        if (!after.starts_with(kCrlf)) return std::nullopt;
        const std::size_t start = at + 2;
        const std::size_t end = body.find(separator, start);
        if (end == std::string_view::npos) return std::nullopt;
        auto field = parse_part(body.substr(start, end - start));
        if (!field) return std::nullopt;
        fields.push_back(*std::move(field));
        // Now just behind the next boundary, where the loop expects "--" or a line break. With
        // boundary "X" the first part starts at 5; if it is 40 bytes long, `end` is 45 and `at`
        // becomes 45 + 5 = 50.
        at = end + separator.size();
    }
}

const FormField* find_field(const std::vector<FormField>& fields, std::string_view name) {
    // The pointer returned leads into `fields` and holds only while that vector lives unchanged.
    const auto it = std::ranges::find_if(fields, [&](const FormField& f) { return f.name == name; });
    return it == fields.end() ? nullptr : &*it;
}

}  // namespace tolvarin::test
