/*
 * Converts an import record to JSON and back, and loads it from a recording folder. read_info
 * fetches the capped bytes and leaves the parsing to decode_info; both report failure as an empty
 * optional, without the cause.
 */
#include "library/import/import_info.h"

#include "core/files/atomic.h"
#include "core/files/read_caps.h"
#include "core/json/wire_read.h"
#include "core/json/wire_value.h"

namespace tolvarin::import {

json::Json to_json(const ImportInfo& info) {
    return json::to_value(info);
}

std::optional<ImportInfo> decode_info(std::string_view text) {
    auto info = json::from_wire<ImportInfo>(text);
    if (!info) return std::nullopt;
    return std::move(*info);
}

std::optional<ImportInfo> read_info(const std::filesystem::path& folder) {
    auto bytes = atomic::read_regular_under(folder / kImportInfoFile, atomic::kImportJsonCap, std::nullopt);
    if (!bytes) return std::nullopt;
    return decode_info(*bytes);
}

}  // namespace tolvarin::import
