#pragma once

#include <optional>
#include <string_view>

#include "core/json/wire_fields.h"

namespace tolvarin::import {

// Where an import started: a file chosen, dropped or opened with the
// application, or the watched import folder.
enum class ImportSource { File, Watch };

constexpr auto wire_variants(std::type_identity<ImportSource>) {
    return std::array<json::Variant<ImportSource>, 2>{{
        {ImportSource::File, "file"},
        {ImportSource::Watch, "watch"},
    }};
}

constexpr std::string_view import_source_wire(ImportSource source) {
    return json::wire_name(source);
}

constexpr std::optional<ImportSource> parse_import_source(std::string_view s) {
    return json::wire_parse<ImportSource>(s);
}

}  // namespace tolvarin::import
