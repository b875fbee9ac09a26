#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "recording/windows/monitor.h"
#include "shell/config/window_entry.h"
#include "shell/windows/window_host.h"

namespace tolvarin {
class AppCore;
}

namespace tolvarin::shell {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kSettingsWindow = "settings";
inline constexpr std::string_view kWelcomeWindow = "welcome";
inline constexpr std::string_view kSettingsOpenEvent = "settings-open";
inline constexpr std::string_view kSettingsTabEvent = "settings-tab";

// "settings.html?tab=" and the tab, every byte but letters, digits and
// "-._~" percent-encoded with upper-case digits.
std::string settings_url(std::string_view tab);

// The first monitor whose rectangle holds the point (left and top edges
// inclusive, right and bottom exclusive); else the primary one.
std::optional<windows::Monitor> monitor_at(const std::optional<windows::PhysicalPosition>& cursor,
                                           const std::vector<windows::Monitor>& monitors,
                                           const std::optional<windows::Monitor>& primary);

// What the program does with its windows beyond showing one: the settings
// and welcome windows, the main window's coming up, and whether the program
// is a regular application. Runs on the main loop's thread only.
class WindowOps {
public:
    WindowOps(WindowHost& host, std::vector<WindowEntry> entries) : host_(host), entries_(std::move(entries)) {}

    // Builds every configured window not built yet, in configuration order;
    // stops at the first failure.
    Result<void> create_configured();
    Result<void> open_settings(const std::optional<std::string>& tab);
    void settings_closed();
    Result<void> open_welcome();
    // Onboarding ends: saved as finished (a failure is ignored), the welcome
    // window goes and the main window comes up.
    void close_welcome(AppCore* core);
    // Un-minimises, shows and focuses the main window.
    void show_main();
    void sync_activation_policy();
    bool main_window_active();
    std::optional<windows::Monitor> monitor_under_cursor();

    bool regular() const { return regular_.load(); }

private:
    std::optional<WindowEntry> entry(std::string_view label) const;
    bool is_visible(std::string_view label);

    WindowHost& host_;
    const std::vector<WindowEntry> entries_;
    std::atomic<bool> regular_{false};
};

}  // namespace tolvarin::shell
