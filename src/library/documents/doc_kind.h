#pragma once

#include <optional>
#include <string_view>

namespace tolvarin::documents {

// Which document of a recording the reading pane asks for: the written one
// (summary or prompt) or the transcript.
enum class DocKind { Output, Transcript };

constexpr std::string_view doc_kind_wire(DocKind kind) {
    switch (kind) {
        case DocKind::Output: return "output";
        case DocKind::Transcript: return "transcript";
    }
    return "output";
}

constexpr std::optional<DocKind> parse_doc_kind(std::string_view s) {
    if (s == "output") return DocKind::Output;
    if (s == "transcript") return DocKind::Transcript;
    return std::nullopt;
}

}  // namespace tolvarin::documents
