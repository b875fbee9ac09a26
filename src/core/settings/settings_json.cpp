#include "core/settings/settings_json.h"

namespace tolvarin::settings {
namespace {

json::Json path_or_null(const std::optional<std::filesystem::path>& path) {
    if (!path) return json::Json(nullptr);
    return json::Json(path->native());
}

}  // namespace

json::Json to_json(const HotCornerConfig& hot_corner) {
    json::Json j = json::Json::object();
    j["enabled"] = hot_corner.enabled;
    j["corner"] = corner_wire(hot_corner.corner);
    j["modifier"] = modifier_wire(hot_corner.modifier);
    return j;
}

json::Json to_json(const ShareDefaults& share) {
    json::Json j = json::Json::object();
    j["format"] = share_format_wire(share.format);
    return j;
}

json::Json to_json(const Settings& s) {
    json::Json j = json::Json::object();
    j["root"] = s.root.native();
    j["lastProject"] = s.last_project;
    j["lastType"] = recording_type_wire(s.last_type);
    j["shortcut"] = s.shortcut;
    j["screenshotShortcut"] = s.screenshot_shortcut;
    j["hotCorner"] = to_json(s.hot_corner);
    j["transcription"] = transcription_engine_wire(s.transcription);
    j["transformProvider"] = transform_provider_wire(s.transform_provider);
    j["ollamaBaseUrl"] = s.ollama_base_url;
    j["ollamaModel"] = s.ollama_model;
    j["screenshotPlacement"] = screenshot_placement_wire(s.screenshot_placement);
    j["screenshotLinks"] = screenshot_links_wire(s.screenshot_links);
    j["language"] = s.language;
    j["share"] = to_json(s.share);
    j["exportDir"] = path_or_null(s.export_dir);
    j["autoUpdate"] = s.auto_update;
    j["onboarded"] = s.onboarded;
    j["watchDir"] = path_or_null(s.watch_dir);
    j["watchOn"] = s.watch_on;
    j["watchKind"] = recording_type_wire(s.watch_kind);
    j["offerDownloads"] = s.offer_downloads;
    j["proxyMode"] = proxy::proxy_mode_wire(s.proxy_mode);
    j["proxyUrl"] = s.proxy_url;
    j["proxyUsername"] = s.proxy_username;
    j["proxyBypass"] = s.proxy_bypass;
    j["version"] = s.version;
    return j;
}

Result<std::string> encode_file(const Settings& settings) {
    try {
        // The strict handler refuses invalid UTF-8 instead of replacing it.
        return to_json(settings).dump(2, ' ', false, json::Json::error_handler_t::strict);
    } catch (const json::Json::exception&) {
        return fail(AppError(AppError::Kind::Settings, std::string(kEncodeFailed)));
    }
}

std::string encode_wire(const Settings& settings) { return json::dump_compact(to_json(settings)); }

}  // namespace tolvarin::settings
