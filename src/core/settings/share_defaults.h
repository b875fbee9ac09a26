#pragma once

#include <optional>
#include <string_view>

namespace tolvarin {

// A ZIP package of the recording's files, or one self-contained web page.
enum class ShareFormat { Zip, Html };

constexpr std::string_view share_format_wire(ShareFormat f) {
    switch (f) {
        case ShareFormat::Zip: return "zip";
        case ShareFormat::Html: return "html";
    }
    return "zip";
}

constexpr std::optional<ShareFormat> parse_share_format(std::string_view s) {
    if (s == "zip") return ShareFormat::Zip;
    if (s == "html") return ShareFormat::Html;
    return std::nullopt;
}

// What the share dialog remembers between shares.
struct ShareDefaults {
    ShareFormat format = ShareFormat::Zip;

    friend bool operator==(const ShareDefaults&, const ShareDefaults&) = default;
};

namespace docs {
inline constexpr std::string_view kShareDefaults =
    "Remembered from the share dialog. What goes in is not: every share starts with the summary or prompt and the\n"
    " screenshots, and the transcript and audio are added per share.";
}  // namespace docs

}  // namespace tolvarin
