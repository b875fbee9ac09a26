#pragma once

#include <optional>
#include <string>
#include <string_view>

// A mail draft as a mailto: link. A link cannot carry an attachment, so the
// body holds only a header and the written document's text.
namespace tolvarin::share {

// Mail programs cut longer links; this is the longest encoded body we send.
inline constexpr std::size_t kMaxEncodedBody = 1600;

// Every byte but A-Z, a-z, 0-9 and "-._~" as %XX.
std::string encode_component(std::string_view text);

// The header, and after a blank line the Markdown without its screenshot
// references, trimmed.
std::string mail_body(std::string_view header, const std::optional<std::string>& markdown);

// "mailto:?subject=...&body=..." with CRLF line breaks in the body and
// every control character of the subject (CR, LF, tab, ...) as a space; a
// body too long for the limit is cut at a space or line break and ends in
// "…".
std::string mailto(std::string_view subject, std::string_view body);

}  // namespace tolvarin::share
