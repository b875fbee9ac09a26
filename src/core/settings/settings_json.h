#pragma once

#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/json/json.h"
#include "core/settings/settings.h"

// The JSON forms of Settings: the pretty file form of settings.json and the
// compact wire form sent to the front-end. Both have the same 26 members in
// the field order, every one present, unset folders as null.
namespace tolvarin::settings {

inline constexpr std::string_view kEncodeFailed = "Could not encode settings";

json::Json to_json(const HotCornerConfig& hot_corner);
json::Json to_json(const ShareDefaults& share);
json::Json to_json(const Settings& settings);

// The file form: two-blank indent, no line break after the closing brace.
// A path whose text is not valid UTF-8 cannot be written (Settings error
// "Could not encode settings"); replacing its bytes would save another path.
Result<std::string> encode_file(const Settings& settings);

// The compact wire form.
std::string encode_wire(const Settings& settings);

}  // namespace tolvarin::settings
