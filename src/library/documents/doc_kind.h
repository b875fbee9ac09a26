#pragma once

#include <optional>
#include <string_view>

#include "core/json/wire_fields.h"

namespace tolvarin::documents {

// Which document of a recording the reading pane asks for: the written one
// (summary or prompt) or the transcript.
enum class DocKind { Output, Transcript };

constexpr auto wire_variants(std::type_identity<DocKind>) {
    return std::array<json::Variant<DocKind>, 2>{{
        {DocKind::Output, "output"},
        {DocKind::Transcript, "transcript"},
    }};
}

constexpr std::string_view doc_kind_wire(DocKind kind) {
    return json::wire_name(kind);
}

constexpr std::optional<DocKind> parse_doc_kind(std::string_view s) {
    return json::wire_parse<DocKind>(s);
}

}  // namespace tolvarin::documents
