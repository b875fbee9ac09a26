/*
 * Ties the share dialog's remembered choice to its JSON form. The variant table holds the string
 * of each format, and the two conversion functions go through the json helpers instead of
 * repeating those strings.
 */
#pragma once

#include <optional>
#include <string_view>

#include "core/json/wire_fields.h"

namespace tolvarin {

// A ZIP package of the recording's files, or one self-contained web page.
enum class ShareFormat { Zip, Html };

// The type_identity tag carries no data; it lets an unqualified call find this table in the
// namespace of ShareFormat, so the function has to stay in that namespace.
constexpr auto wire_variants(std::type_identity<ShareFormat>) {
    return std::array<json::Variant<ShareFormat>, 2>{{
        {ShareFormat::Zip, "zip"},
        {ShareFormat::Html, "html"},
    }};
}

constexpr std::string_view share_format_wire(ShareFormat f) {
    return json::wire_name(f);
}

constexpr std::optional<ShareFormat> parse_share_format(std::string_view s) {
    return json::wire_parse<ShareFormat>(s);
}

// What the share dialog remembers between shares.
struct ShareDefaults {
    ShareFormat format = ShareFormat::Zip;

    friend bool operator==(const ShareDefaults&, const ShareDefaults&) = default;
};

// Ties the JSON name to the member; a member without an entry here has no place in the table.
constexpr auto wire_fields(std::type_identity<ShareDefaults>) {
    return std::tuple{
        json::field("format", &ShareDefaults::format),
    };
}

namespace docs {
inline constexpr std::string_view kShareDefaults =
    "Remembered from the share dialog. What goes in is not: every share starts with the summary or prompt and the\n"
    " screenshots, and the transcript and audio are added per share.";
}  // namespace docs

}  // namespace tolvarin
