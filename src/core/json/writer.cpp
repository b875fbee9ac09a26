/*
 * Produces JSON text directly, with a stack of open containers in place of a tree. Scalars and
 * opening brackets go through before_value, which writes the comma and indent an array element
 * needs; inside an object key() does that work, so a value after a key adds nothing. Calls must
 * nest properly, with a key before each object value and a matching end for each begin. Strings
 * are repaired when their UTF-8 is malformed, while a path with such bytes records a failure that
 * the caller must check before using the text.
 */
#include "core/json/writer.h"

#include <charconv>
#include <cmath>

namespace tolvarin::json {
namespace {

// Length of the well-formed UTF-8 sequence at the start of bytes, 0 when it
// is malformed.
std::size_t utf8_sequence(std::string_view bytes) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // Reads the first byte unchecked, so bytes must not be empty; both callers loop only while
    // text remains.
    const unsigned char lead = b(0);
    if (lead < 0x80) return 1;
    std::size_t len = 0;
    // Only the second byte has a range that depends on the lead. After E0 it starts at A0 and
    // after F0 at 90, which shuts out overlong forms; after F4 it ends at 8F, which caps the code
    // point at U+10FFFF. Leads C0 and C1 could only begin overlong forms and fall through to 0.
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is malformed; testing this first keeps b(1) and
    // later reads in bounds.
    if (bytes.size() < len) return 0;
    if (b(1) < lo || b(1) > hi) return 0;
    for (std::size_t i = 2; i < len; ++i) {
        if (b(i) < 0x80 || b(i) > 0xBF) return 0;
    }
    return len;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t len = utf8_sequence(bytes);
        if (len == 0) return false;
        bytes.remove_prefix(len);
    }
    return true;
}

void append_quoted(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.front());
        if (c >= 0x80) {
            const std::size_t len = utf8_sequence(text);
            if (len == 0) {
                // These are the bytes of U+FFFD. Just one input byte is consumed, so a cut-off E2
                // 82 at the end gives two replacements, and a good character after a bad byte is
                // still found.
                out += "\xEF\xBF\xBD";
                text.remove_prefix(1);
            } else {
                out.append(text.substr(0, len));
                text.remove_prefix(len);
            }
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
        text.remove_prefix(1);
    }
    out += '"';
}

Writer::Writer(Style style) : style_(style) {
    // Most answers are small records; one early reservation saves the first
    // few regrowths.
    out_.reserve(128);
}

void Writer::newline_indent(std::size_t depth) {
    out_ += '\n';
    out_.append(depth * 2, ' ');
}

void Writer::before_value() {
    if (levels_.empty() || !levels_.back().array) return;  // top level, or after a key
    Level& level = levels_.back();
    if (!level.empty) out_ += ',';
    level.empty = false;
    if (style_ == Style::Pretty) newline_indent(levels_.size());
}

void Writer::open(char bracket, bool array) {
    // Runs before the push, so the comma and indent belong to the parent, where the new container
    // is one element.
    before_value();
    out_ += bracket;
    levels_.push_back(Level{array, true});
}

void Writer::close(char bracket) {
    // Read before the pop removes the level. After it, levels_.size() is the parent's depth, which
    // lines the closing bracket up with the line that opened it; an empty container stays "[]" or
    // "{}" even in pretty style.
    const bool empty = levels_.back().empty;
    levels_.pop_back();
    if (style_ == Style::Pretty && !empty) newline_indent(levels_.size());
    out_ += bracket;
}

void Writer::begin_object() { open('{', false); }
void Writer::end_object() { close('}'); }
void Writer::begin_array() { open('[', true); }
void Writer::end_array() { close(']'); }

void Writer::key(std::string_view name) {
    // Needs an open object, as back() on an empty stack is undefined.
    Level& level = levels_.back();
    if (!level.empty) out_ += ',';
    level.empty = false;
    if (style_ == Style::Pretty) newline_indent(levels_.size());
    append_quoted(out_, name);
    out_ += style_ == Style::Pretty ? ": " : ":";
}

void Writer::null() {
    before_value();
    out_ += "null";
}

void Writer::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void Writer::unsigned_number(std::uint64_t value) {
    before_value();
    // The largest 64-bit value has 20 digits, so the conversion cannot run out of room and ec
    // needs no check.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, end);
}

void Writer::f32(float value) { finite_number(value); }
void Writer::f64(double value) { finite_number(value); }

template <class Float>
void Writer::finite_number(Float value) {
    // Tested ahead of before_value, because null() calls that itself; the other order would put
    // two commas into an array.
    if (!std::isfinite(value)) return null();
    before_value();
    // to_chars without a precision gives the shortest text that reads back as
    // the same value of this width.
    char buf[48];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, end);
    // A whole number keeps a fraction so that it still reads as a float, as
    // our level events always did ("0.0", not "0").
    if (std::string_view(buf, end).find_first_of(".e") == std::string_view::npos) out_ += ".0";
}

void Writer::string(std::string_view text) {
    before_value();
    append_quoted(out_, text);
}

void Writer::path(const std::filesystem::path& value) {
    const std::string& text = value.native();
    if (!is_valid_utf8(text)) {
        // The first failure is kept. The null keeps the structure well-formed so that writing can
        // go on, and to_wire then returns the failure in place of the text.
        if (!failure_) failure_ = std::string(kInvalidUtf8Path);
        return null();
    }
    string(text);
}

}  // namespace tolvarin::json
