#pragma once

#include <optional>
#include <string_view>

#include "core/settings/settings.h"

namespace tolvarin::settings {

// Reads the text of settings.json leniently: each field is taken from the
// file on its own when the file's value is acceptable, else it keeps its
// value in `defaults`. Nothing when the text cannot be parsed into the
// settings shape at all (not JSON, not an object, a key twice, or a wrong
// type in one of the typed members); the caller then sets the file aside.
//
// Taking `root` checks the folder and creates it when missing, unless the
// folder is absent right now (an unmounted drive): then it is kept as the
// user chose it, untouched.
std::optional<Settings> decode_file(std::string_view text, const Settings& defaults);

}  // namespace tolvarin::settings
