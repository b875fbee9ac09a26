#pragma once

#include <filesystem>
#include <string>

#include "core/json/json.h"
#include "core/json/wire_fields.h"

namespace tolvarin::documents {

// One document of a recording, read whole for the reading pane.
struct RecordingDoc {
    std::string file;             // "transcript.md", "summary.md" or "prompt.md"
    std::filesystem::path path;   // root / project / folder / file, as given (not canonical)
    std::string content;          // the whole file, valid UTF-8

    friend bool operator==(const RecordingDoc&, const RecordingDoc&) = default;
};

constexpr auto wire_fields(std::type_identity<RecordingDoc>) {
    return std::tuple{
        json::field("file", &RecordingDoc::file),
        json::field("path", &RecordingDoc::path),
        json::field("content", &RecordingDoc::content),
    };
}

// {"file","path","content"}, in this order; the path as a string.
json::Json to_json(const RecordingDoc& doc);

}  // namespace tolvarin::documents
