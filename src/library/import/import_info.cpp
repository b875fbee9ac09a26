#include "library/import/import_info.h"

#include "core/files/atomic.h"
#include "core/files/read_caps.h"

namespace tolvarin::import {
namespace {

// The text member `key`, or nothing when it is missing or not a string.
std::optional<std::string> text_member(const json::Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

json::Json to_json(const ImportInfo& info) {
    json::Json out = json::Json::object();
    out["source"] = import_source_wire(info.source);
    out["original"] = info.original;
    out["title"] = json::or_null(info.title);
    out["recordedAt"] = info.recorded_at;
    out["importedAt"] = info.imported_at;
    return out;
}

std::optional<ImportInfo> decode_info(std::string_view text) {
    const std::optional<json::Json> parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const json::Json& object = *parsed;

    const std::optional<std::string> source_text = text_member(object, "source");
    if (!source_text) return std::nullopt;
    const std::optional<ImportSource> source = parse_import_source(*source_text);
    std::optional<std::string> original = text_member(object, "original");
    std::optional<std::string> recorded_at = text_member(object, "recordedAt");
    std::optional<std::string> imported_at = text_member(object, "importedAt");
    if (!source || !original || !recorded_at || !imported_at) return std::nullopt;

    std::optional<std::string> title;
    if (const auto it = object.find("title"); it != object.end() && !it->is_null()) {
        if (!it->is_string()) return std::nullopt;
        title = it->get<std::string>();
    }
    return ImportInfo{*source, std::move(*original), std::move(title), std::move(*recorded_at),
                      std::move(*imported_at)};
}

std::optional<ImportInfo> read_info(const std::filesystem::path& folder) {
    auto bytes = atomic::read_regular_under(folder / kImportInfoFile, atomic::kImportJsonCap, std::nullopt);
    if (!bytes) return std::nullopt;
    return decode_info(*bytes);
}

}  // namespace tolvarin::import
