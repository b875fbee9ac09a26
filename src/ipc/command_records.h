#pragma once

#include <optional>
#include <string>

#include "core/json/wire_fields.h"
#include "core/settings/hot_corner_config.h"
#include "recording/hot_corner/unsupported_reason.h"

// Records that only the command surface hands over: they have no home in a
// subsystem below it.
namespace tolvarin::ipc {

struct StopResult {
    std::string path;  // the finished recording's audio.m4a
    friend bool operator==(const StopResult&, const StopResult&) = default;
};

constexpr auto wire_fields(std::type_identity<StopResult>) {
    return std::tuple{json::field("path", &StopResult::path)};
}

struct AppInfo {
    std::string name;
    std::string version;
    friend bool operator==(const AppInfo&, const AppInfo&) = default;
};

constexpr auto wire_fields(std::type_identity<AppInfo>) {
    return std::tuple{json::field("name", &AppInfo::name), json::field("version", &AppInfo::version)};
}

// A rectangle in CSS pixels from the window's top left.
struct Anchor {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const Anchor&, const Anchor&) = default;
};

constexpr auto wire_fields(std::type_identity<Anchor>) {
    return std::tuple{
        json::field("x", &Anchor::x),
        json::field("y", &Anchor::y),
        json::field("width", &Anchor::width),
        json::field("height", &Anchor::height),
    };
}

struct HotCornerStatus {
    bool supported = true;
    std::optional<hot_corner::UnsupportedReason> reason;
    HotCornerConfig config;
    friend bool operator==(const HotCornerStatus&, const HotCornerStatus&) = default;
};

constexpr auto wire_fields(std::type_identity<HotCornerStatus>) {
    return std::tuple{
        json::field("supported", &HotCornerStatus::supported),
        json::field("reason", &HotCornerStatus::reason),
        json::field("config", &HotCornerStatus::config),
    };
}

// The fixed links Settings may open; the page never passes an address of
// its own.
enum class Link { Website, Studio, Changelog, OpenAiKeys, AnthropicKeys };

constexpr auto wire_variants(std::type_identity<Link>) {
    return std::array<json::Variant<Link>, 5>{{
        {Link::Website, "website"},
        {Link::Studio, "studio"},
        {Link::Changelog, "changelog"},
        {Link::OpenAiKeys, "openai-keys"},
        {Link::AnthropicKeys, "anthropic-keys"},
    }};
}

}  // namespace tolvarin::ipc
