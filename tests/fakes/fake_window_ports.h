/*
 * Turns each request from the commands into one line of text in a shared list, in call order, so a
 * test can compare whole sequences. The mutex lets commands run on other threads while recorded()
 * takes a copy.
 */
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/commands/window_ports.h"

namespace tolvarin::test {

// Records what the commands asked of the windows and the menu.
class FakeWindowPorts final : public ipc::WindowPorts {
public:
    Result<void> open_settings(const std::optional<std::string>& tab) override {
        std::lock_guard lock(mutex_);
        // A failing open returns before the push, so it leaves no line in calls.
        if (settings_error) return fail(AppError::io(*settings_error));
        // A tab of "audio" gives "settings audio"; no tab gives "settings (none)".
        calls.push_back("settings " + tab.value_or("(none)"));
        return {};
    }
    void menu_command(std::string_view id) override {
        std::lock_guard lock(mutex_);
        calls.push_back("menu " + std::string(id));
    }
    void hide_welcome() override {
        std::lock_guard lock(mutex_);
        calls.push_back("hide welcome");
    }
    void show_main() override {
        std::lock_guard lock(mutex_);
        calls.push_back("show main");
    }

    std::vector<std::string> recorded() {
        std::lock_guard lock(mutex_);
        return calls;
    }

    std::mutex mutex_;
    std::vector<std::string> calls;
    // The shell's text when opening the Settings window fails.
    std::optional<std::string> settings_error;
};

}  // namespace tolvarin::test
