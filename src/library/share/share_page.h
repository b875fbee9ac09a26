#pragma once

#include <string>
#include <string_view>
#include <vector>

// The one HTML template of a shared recording: no script, no external style
// or image, and a content-security policy that allows only data: and
// same-origin images and inline styles.
namespace tolvarin::share {

inline constexpr std::string_view kFooter = "Made with Tolvarin";

// "&", "<", ">", the double and the single quotation mark as references.
std::string escape_html(std::string_view text);

// The whole document: head, the meta line, one <section> per HTML text, the
// footer. Title and meta are escaped; the sections and the style rules the
// sections need (`style`, after the page's own) go in as they are.
std::string page(std::string_view title, std::string_view meta, const std::vector<std::string>& sections,
                 std::string_view style = {});

}  // namespace tolvarin::share
