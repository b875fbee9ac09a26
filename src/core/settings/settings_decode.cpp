/*
 * Turns the settings text into a Settings value in two passes. The first parses the JSON into a
 * struct of optionals and gives up on the whole file when a typed member has the wrong type. The
 * second starts from a copy of the defaults and overwrites a field only when its own check accepts
 * the raw value, so one bad value there costs one setting. Rules that tie two fields together,
 * such as watching needing a folder, are applied once both are decoded. Decoding can touch the
 * disk, since the library root is checked there.
 */
#include "core/settings/settings_decode.h"

#include <cstdint>
#include <limits>
#include <string>

#include "core/json/json.h"
#include "core/proxy/proxy_fields.h"
#include "core/proxy/proxy_server.h"
#include "core/settings/languages.h"
#include "core/settings/ollama_validation.h"
#include "core/shortcut/accelerator.h"
#include "core/storage/library_root.h"
#include "core/storage/project_names.h"
#include "core/text/unicode.h"

namespace tolvarin::settings {
namespace {

namespace fs = std::filesystem;
using json::Json;

// The file's members before they are checked one by one. The typed members
// must hold their type (or null) for the file to be read at all; the
// `any` members take whatever the file holds. Null counts as absent.
struct RawSettings {
    std::optional<std::string> root;
    std::optional<std::string> last_project;
    std::optional<RecordingType> last_type;
    std::optional<Json> shortcut;
    std::optional<Json> screenshot_shortcut;
    std::optional<Json> hot_corner;
    std::optional<Json> transcription;
    std::optional<Json> transform_provider;
    std::optional<Json> ollama_base_url;
    std::optional<Json> ollama_model;
    std::optional<Json> screenshot_placement;
    std::optional<Json> screenshot_links;
    std::optional<std::string> language;
    std::optional<Json> share;
    std::optional<std::string> export_dir;
    std::optional<bool> auto_update;
    std::optional<bool> onboarded;
    std::optional<std::string> watch_dir;
    std::optional<bool> watch_on;
    std::optional<RecordingType> watch_kind;
    std::optional<bool> offer_downloads;
    std::optional<Json> proxy_mode;
    std::optional<std::string> proxy_url;
    std::optional<std::string> proxy_username;
    std::optional<std::string> proxy_bypass;
    std::optional<std::uint32_t> version;
};

// The member, or nothing when absent or null.
const Json* member(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    // Points into `object`, so the result must not outlive that document.
    return &*it;
}

// Each reader answers false when the member is present with the wrong type,
// which makes the whole file unreadable.
bool read_string(const Json& object, const char* key, std::optional<std::string>& out) {
    const Json* value = member(object, key);
    // Absence is a success that leaves `out` empty, which later lets the default stand.
    if (value == nullptr) return true;
    if (!value->is_string()) return false;
    out = value->get<std::string>();
    return true;
}

bool read_bool(const Json& object, const char* key, std::optional<bool>& out) {
    const Json* value = member(object, key);
    if (value == nullptr) return true;
    if (!value->is_boolean()) return false;
    out = value->get<bool>();
    return true;
}

// An unknown name fails just like a wrong type: "lastType": "podcast" makes the file unreadable,
// while an unknown "transcription" name is merely dropped by wire_value.
bool read_kind(const Json& object, const char* key, std::optional<RecordingType>& out) {
    const Json* value = member(object, key);
    if (value == nullptr) return true;
    if (!value->is_string()) return false;
    out = parse_recording_type(value->get_ref<const std::string&>());
    return out.has_value();
}

bool read_u32(const Json& object, const char* key, std::optional<std::uint32_t>& out) {
    const Json* value = member(object, key);
    if (value == nullptr) return true;
    // A negative or fractional number such as -1 or 1.5 is not of the unsigned kind and is
    // refused.
    if (!value->is_number_unsigned()) return false;
    auto n = value->get<std::uint64_t>();
    // The value is read as 64 bits first, so 4294967296 is refused here instead of wrapping to 0
    // in the cast.
    if (n > std::numeric_limits<std::uint32_t>::max()) return false;
    out = static_cast<std::uint32_t>(n);
    return true;
}

// Has no failure to report, so it stays out of the chain of checks. The value is copied because
// the parsed document is gone once parse_raw returns.
void read_any(const Json& object, const char* key, std::optional<Json>& out) {
    if (const Json* value = member(object, key)) out = *value;
}

std::optional<RawSettings> parse_raw(std::string_view text) {
    // The parser also refuses text that is not valid UTF-8.
    std::optional<Json> parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& o = *parsed;
    RawSettings raw;
    // The chain stops at the first reader that fails. Later members then stay empty, which does
    // not matter because `raw` is discarded.
    bool ok = read_string(o, "root", raw.root) && read_string(o, "lastProject", raw.last_project) &&
              read_kind(o, "lastType", raw.last_type) && read_string(o, "language", raw.language) &&
              read_string(o, "exportDir", raw.export_dir) && read_bool(o, "autoUpdate", raw.auto_update) &&
              read_bool(o, "onboarded", raw.onboarded) && read_string(o, "watchDir", raw.watch_dir) &&
              read_bool(o, "watchOn", raw.watch_on) && read_kind(o, "watchKind", raw.watch_kind) &&
              read_bool(o, "offerDownloads", raw.offer_downloads) && read_string(o, "proxyUrl", raw.proxy_url) &&
              read_string(o, "proxyUsername", raw.proxy_username) &&
              read_string(o, "proxyBypass", raw.proxy_bypass) && read_u32(o, "version", raw.version);
    if (!ok) return std::nullopt;
    read_any(o, "shortcut", raw.shortcut);
    read_any(o, "screenshotShortcut", raw.screenshot_shortcut);
    read_any(o, "hotCorner", raw.hot_corner);
    read_any(o, "transcription", raw.transcription);
    read_any(o, "transformProvider", raw.transform_provider);
    read_any(o, "ollamaBaseUrl", raw.ollama_base_url);
    read_any(o, "ollamaModel", raw.ollama_model);
    read_any(o, "screenshotPlacement", raw.screenshot_placement);
    read_any(o, "screenshotLinks", raw.screenshot_links);
    read_any(o, "share", raw.share);
    read_any(o, "proxyMode", raw.proxy_mode);
    return raw;
}

// A JSON string that `parse` turns into a value of the enumeration.
template <class T, class Parse>
std::optional<T> wire_value(const std::optional<Json>& value, Parse parse) {
    if (!value || !value->is_string()) return std::nullopt;
    return parse(value->get_ref<const std::string&>());
}

// The string member of an object that `parse` accepts.
template <class Parse>
auto member_value(const Json& object, const char* key, Parse parse) -> decltype(parse(std::string_view())) {
    // Null needs no test of its own here, as it is not a string.
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return parse(it->get_ref<const std::string&>());
}

// The text is checked as written but stored without its outer white space.
std::optional<std::string> accelerator(const std::optional<Json>& value) {
    if (!value || !value->is_string()) return std::nullopt;
    const std::string& text = value->get_ref<const std::string&>();
    if (!shortcut::validate_accelerator(text)) return std::nullopt;
    return std::string(text::trim_white_space(text));
}

// All three members must be acceptable or the whole setting keeps its default: a valid "corner"
// beside an unknown "modifier" is not combined with the default modifier.
std::optional<HotCornerConfig> hot_corner(const std::optional<Json>& value) {
    if (!value || !value->is_object()) return std::nullopt;
    auto enabled = value->find("enabled");
    if (enabled == value->end() || !enabled->is_boolean()) return std::nullopt;
    auto corner = member_value(*value, "corner", parse_corner);
    auto modifier = member_value(*value, "modifier", parse_modifier);
    if (!corner || !modifier) return std::nullopt;
    return HotCornerConfig{.enabled = enabled->get<bool>(), .corner = *corner, .modifier = *modifier};
}

template <class Validate>
std::optional<std::string> validated(const std::optional<Json>& value, Validate validate) {
    if (!value || !value->is_string()) return std::nullopt;
    auto result = validate(value->get_ref<const std::string&>());
    if (!result) return std::nullopt;
    return std::move(*result);
}

// The counterpart for members that parse_raw has already proved to be strings. An empty string
// still goes to the validator, which decides on it.
template <class Validate>
std::optional<std::string> validated_text(const std::optional<std::string>& value, Validate validate) {
    if (!value) return std::nullopt;
    auto result = validate(*value);
    if (!result) return std::nullopt;
    return std::move(*result);
}

// A relative path would depend on the process's working directory, so it is refused, as is an
// empty string. "~/Music" counts as relative too, because std::filesystem expands no tilde.
std::optional<fs::path> absolute_path(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    fs::path path(*text);
    if (!path.is_absolute()) return std::nullopt;
    return storage::plain_path(std::move(path));
}

// The order matters: validate_root can create a missing folder, so an unmounted drive has to be
// caught first, and its path is returned unchecked. An empty result leaves the default root in
// place.
std::optional<fs::path> library_root(const std::optional<std::string>& text) {
    std::optional<fs::path> root = absolute_path(text);
    if (!root) return std::nullopt;
    // Creating an absent root would put the library somewhere else than the
    // user chose.
    if (storage::is_absent(*root)) return root;
    if (!storage::validate_root(*root)) return std::nullopt;
    return root;
}

}  // namespace

std::optional<Settings> decode_file(std::string_view text, const Settings& defaults) {
    std::optional<RawSettings> parsed = parse_raw(text);
    if (!parsed) return std::nullopt;
    const RawSettings& raw = *parsed;
    Settings s = defaults;

    if (auto root = library_root(raw.root)) s.root = std::move(*root);
    if (raw.last_project && storage::validate_project_name(*raw.last_project)) s.last_project = *raw.last_project;
    // Needs no check here, since read_kind has already refused unknown names.
    if (raw.last_type) s.last_type = *raw.last_type;
    if (auto v = accelerator(raw.shortcut)) s.shortcut = std::move(*v);
    if (auto v = accelerator(raw.screenshot_shortcut)) s.screenshot_shortcut = std::move(*v);
    if (auto v = hot_corner(raw.hot_corner)) s.hot_corner = *v;
    if (auto v = wire_value<TranscriptionEngine>(raw.transcription, parse_transcription_engine)) s.transcription = *v;
    if (auto v = wire_value<TransformProvider>(raw.transform_provider, parse_transform_provider)) {
        s.transform_provider = *v;
    }
    if (auto v = validated(raw.ollama_base_url, validate_ollama_url)) s.ollama_base_url = std::move(*v);
    if (auto v = validated(raw.ollama_model, validate_ollama_model)) s.ollama_model = std::move(*v);
    if (auto v = wire_value<ScreenshotPlacement>(raw.screenshot_placement, parse_screenshot_placement)) {
        s.screenshot_placement = *v;
    }
    if (auto v = wire_value<ScreenshotLinks>(raw.screenshot_links, parse_screenshot_links)) s.screenshot_links = *v;
    if (raw.language && languages::is_valid_language(*raw.language)) s.language = *raw.language;
    // Only "format" is read. A share value that is not an object, or a format that is not
    // recognised, leaves the default.
    if (raw.share && raw.share->is_object()) {
        if (auto format = member_value(*raw.share, "format", parse_share_format)) s.share.format = *format;
    }
    if (auto dir = absolute_path(raw.export_dir)) s.export_dir = std::move(*dir);
    if (raw.auto_update) s.auto_update = *raw.auto_update;
    // A file without the member was written before the welcome window
    // existed, so its user is already set up.
    s.onboarded = raw.onboarded.value_or(true);
    if (auto dir = absolute_path(raw.watch_dir)) s.watch_dir = std::move(*dir);
    // Must follow the decoding of watch_dir. A file with a usable folder but no "watchOn" counts
    // as on, whatever the default says. A relative "watchDir" is refused, so without a default
    // folder even "watchOn": true ends as false.
    s.watch_on = raw.watch_on.value_or(true) && s.watch_dir.has_value();
    if (raw.watch_kind) s.watch_kind = *raw.watch_kind;
    if (raw.offer_downloads) s.offer_downloads = *raw.offer_downloads;
    if (auto v = wire_value<proxy::ProxyMode>(raw.proxy_mode, proxy::parse_proxy_mode)) s.proxy_mode = *v;
    if (auto v = validated_text(raw.proxy_url, proxy::validate_manual_url)) s.proxy_url = std::move(*v);
    // The lambda supplies the byte limit, because validated_text calls its validator with the text
    // alone.
    if (auto v = validated_text(raw.proxy_username, [](std::string_view t) {
            return proxy::validate_field(t, proxy::kUsernameByteLimit);
        })) {
        s.proxy_username = std::move(*v);
    }
    if (auto v = validated_text(raw.proxy_bypass, proxy::validate_bypass)) s.proxy_bypass = std::move(*v);
    // Taken over as it stands; no field above is decoded differently for another version.
    if (raw.version) s.version = *raw.version;

    // Has to come after both proxy fields. When the file says Manual but its address is refused
    // and the default address is empty, the mode becomes System, which keeps the rule that Manual
    // has an address.
    if (s.proxy_mode == proxy::ProxyMode::Manual && s.proxy_url.empty()) s.proxy_mode = proxy::ProxyMode::System;
    return s;
}

}  // namespace tolvarin::settings
