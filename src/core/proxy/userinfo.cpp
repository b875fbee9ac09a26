/*
 * Converts user names and passwords to and from the percent-encoded form used in proxy URLs. Both
 * directions work on bytes, so a character of several bytes becomes several escapes, and decoding
 * can check the UTF-8 only once all bytes are joined. Decoding copies unescaped characters as they
 * are, '+' included.
 */
#include "core/proxy/userinfo.h"

#include "core/proxy/proxy_text.h"

namespace tolvarin::proxy {
namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string encode_userinfo(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Unsigned first: a negative char shifted right would index outside kHex. ':' is 0x3A and
        // becomes "%3A".
        auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

std::optional<std::string> decode_userinfo(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Two characters must follow the '%': "%41" has them and gives 4 * 16 + 1 = 65, 'A', while
        // "%4" is refused.
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hex_value(text[i + 1]);
        int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    if (!text::is_valid_utf8(out)) return std::nullopt;
    return out;
}

}  // namespace tolvarin::proxy
