#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/wire_fields.h"
#include "core/proxy/proxy_mode.h"
#include "core/settings/hot_corner_config.h"
#include "core/settings/pipeline_choice.h"
#include "core/settings/recording_type.h"
#include "core/settings/screenshot_prefs.h"
#include "core/settings/share_defaults.h"

namespace tolvarin {

// Every user preference. A plain value: readers get their own copy, and it
// changes only through the settings store. The field order is the member
// order of settings.json and of the record sent to the front-end.
//
// The member initialisers are the defaults, except `root`, which depends on
// the user's Documents folder (see settings::default_settings).
struct Settings {
    std::filesystem::path root;
    std::string last_project = "Inbox";
    RecordingType last_type = RecordingType::Meeting;
    std::string shortcut = "CommandOrControl+Shift+Space";
    std::string screenshot_shortcut = "Control+Shift+S";
    HotCornerConfig hot_corner;
    TranscriptionEngine transcription = TranscriptionEngine::OpenAi;
    TransformProvider transform_provider = TransformProvider::Claude;
    // An address the Ollama URL check leaves unchanged.
    std::string ollama_base_url = "http://127.0.0.1:11434";
    std::string ollama_model = "llama3.2";
    ScreenshotPlacement screenshot_placement = ScreenshotPlacement::Inline;
    ScreenshotLinks screenshot_links = ScreenshotLinks::Name;
    std::string language = "auto";
    ShareDefaults share;
    std::optional<std::filesystem::path> export_dir;
    bool auto_update = true;
    bool onboarded = false;
    std::optional<std::filesystem::path> watch_dir;
    // Never true while watch_dir is unset.
    bool watch_on = false;
    RecordingType watch_kind = RecordingType::Meeting;
    bool offer_downloads = false;
    // Never Manual while proxy_url is empty.
    proxy::ProxyMode proxy_mode = proxy::ProxyMode::System;
    std::string proxy_url;
    std::string proxy_username;
    std::string proxy_bypass;
    std::uint32_t version = 1;

    friend bool operator==(const Settings&, const Settings&) = default;
};

constexpr auto wire_fields(std::type_identity<Settings>) {
    return std::tuple{
        json::field("root", &Settings::root),
        json::field("lastProject", &Settings::last_project),
        json::field("lastType", &Settings::last_type),
        json::field("shortcut", &Settings::shortcut),
        json::field("screenshotShortcut", &Settings::screenshot_shortcut),
        json::field("hotCorner", &Settings::hot_corner),
        json::field("transcription", &Settings::transcription),
        json::field("transformProvider", &Settings::transform_provider),
        json::field("ollamaBaseUrl", &Settings::ollama_base_url),
        json::field("ollamaModel", &Settings::ollama_model),
        json::field("screenshotPlacement", &Settings::screenshot_placement),
        json::field("screenshotLinks", &Settings::screenshot_links),
        json::field("language", &Settings::language),
        json::field("share", &Settings::share),
        json::field("exportDir", &Settings::export_dir),
        json::field("autoUpdate", &Settings::auto_update),
        json::field("onboarded", &Settings::onboarded),
        json::field("watchDir", &Settings::watch_dir),
        json::field("watchOn", &Settings::watch_on),
        json::field("watchKind", &Settings::watch_kind),
        json::field("offerDownloads", &Settings::offer_downloads),
        json::field("proxyMode", &Settings::proxy_mode),
        json::field("proxyUrl", &Settings::proxy_url),
        json::field("proxyUsername", &Settings::proxy_username),
        json::field("proxyBypass", &Settings::proxy_bypass),
        json::field("version", &Settings::version),
    };
}

// The input of the pipeline settings change; JSON members transcription,
// transformProvider, ollamaBaseUrl, ollamaModel.
struct PipelineSettingsInput {
    TranscriptionEngine transcription = TranscriptionEngine::OpenAi;
    TransformProvider transform_provider = TransformProvider::Claude;
    std::string ollama_base_url;
    std::string ollama_model;

    friend bool operator==(const PipelineSettingsInput&, const PipelineSettingsInput&) = default;
};

constexpr auto wire_fields(std::type_identity<PipelineSettingsInput>) {
    return std::tuple{
        json::field("transcription", &PipelineSettingsInput::transcription),
        json::field("transformProvider", &PipelineSettingsInput::transform_provider),
        json::field("ollamaBaseUrl", &PipelineSettingsInput::ollama_base_url),
        json::field("ollamaModel", &PipelineSettingsInput::ollama_model),
    };
}

namespace settings {

// The folder name of the default library root inside Documents.
inline constexpr std::string_view kDefaultRootName = "Tolvarin";

// The defaults, with the library root inside the given Documents folder.
// Builds the value only: no folder is created or checked.
Settings default_settings(const std::filesystem::path& documents);

}  // namespace settings

// Descriptions the front-end's type registry shows with the Settings members.
namespace docs {
inline constexpr std::string_view kSettingsScreenshotShortcut = "Takes a screenshot while recording; held only then.";
inline constexpr std::string_view kSettingsLanguage =
    "The spoken language: `auto` (detected once per recording) or a code from `languages::LANGUAGES`.";
inline constexpr std::string_view kSettingsExportDir =
    "Where Export\u2026 opens and Email\u2026 saves its attachment; the Downloads folder until one is chosen.";
inline constexpr std::string_view kSettingsAutoUpdate =
    "Check daily, download new versions in the background and install them on quit.";
inline constexpr std::string_view kSettingsOnboarded =
    "The Welcome window was finished or closed; until then it opens at launch.";
inline constexpr std::string_view kSettingsWatchDir =
    "A folder Tolvarin watches for audio files to import (e.g. in iCloud Drive, filled from the iPhone's share\n"
    " sheet). Each subfolder is a project; files directly inside go to Inbox. Kept while importing is off.";
inline constexpr std::string_view kSettingsWatchOn =
    "Whether the import folder is watched; never on without `watch_dir`.";
inline constexpr std::string_view kSettingsWatchKind = "What files found in the watched folder are written up as.";
inline constexpr std::string_view kSettingsOfferDownloads =
    "Offer to import audio files that arrive in the Downloads folder (AirDrop puts them there).";
inline constexpr std::string_view kSettingsProxyMode =
    "How requests reach the internet: the system's proxy, none, or the one below (see `proxy`).";
inline constexpr std::string_view kSettingsProxyUrl =
    "Manual mode's proxy, `scheme://host:port` (its password is kept with the API keys).";
inline constexpr std::string_view kSettingsProxyBypass = "Hosts that go direct in Manual mode, separated by commas.";
}  // namespace docs

}  // namespace tolvarin
