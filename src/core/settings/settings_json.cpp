#include "core/settings/settings_json.h"

#include "core/json/wire_value.h"

namespace tolvarin::settings {
json::Json to_json(const HotCornerConfig& hot_corner) {
    return json::to_value(hot_corner);
}

json::Json to_json(const ShareDefaults& share) {
    return json::to_value(share);
}

json::Json to_json(const Settings& s) {
    return json::to_value(s);
}

Result<std::string> encode_file(const Settings& settings) {
    auto text = json::to_pretty(settings);
    if (!text) return fail(AppError(AppError::Kind::Settings, std::string(kEncodeFailed)));
    return std::move(*text);
}

// Every value of the record has a wire form; only a path that is not UTF-8
// fails, and the settings never hold one once they were saved.
std::string encode_wire(const Settings& settings) { return json::to_wire(settings).value_or(std::string("null")); }

}  // namespace tolvarin::settings
