/*
 * Checks the proxy's text settings and gives back either the text to keep or an InvalidProxy error
 * with a message for that setting.
 */
#include "core/proxy/proxy_fields.h"

#include "core/proxy/bypass.h"
#include "core/proxy/proxy_messages.h"
#include "core/proxy/proxy_text.h"

namespace tolvarin::proxy {
namespace {

constexpr std::size_t kPasswordByteLimit = 512;
constexpr std::size_t kBypassByteLimit = 8192;

}  // namespace

Result<std::string> validate_field(std::string_view text, std::size_t limit) {
    std::string_view t = text::trim(text);
    // The limit applies after trimming, so blanks around the text don't count.
    if (t.size() > limit || text::has_control(t)) return fail(invalid_proxy(message::kField));
    return std::string(t);
}

Result<std::string> validate_password(std::string_view text) {
    if (text.size() > kPasswordByteLimit || text::has_control(text)) return fail(invalid_proxy(message::kPassword));
    return std::string(text);
}

Result<std::string> validate_bypass(std::string_view text) {
    std::string_view t = text::trim(text);
    if (t.size() > kBypassByteLimit || text::has_control(t, "\n")) return fail(invalid_proxy(message::kBypassList));
    std::string out;
    // Rejoining gives one form whatever the separators were: "a;b" and "a", line feed, "b" both
    // become "a, b". Duplicates stay.
    for (std::string_view piece : split_bypass_list(t)) {
        if (!out.empty()) out += ", ";
        out += piece;
    }
    return out;
}

}  // namespace tolvarin::proxy
