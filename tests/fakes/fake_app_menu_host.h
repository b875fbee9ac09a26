#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_menu/app_menu_host.h"

namespace tolvarin::test {

// Logs each call as one line ("open_settings about", "emit main menu-action
// \"zoom-in\"", "close settings"...); windows have the focus the test gives
// them, and a window without an entry cannot tell.
class FakeAppMenuHost final : public shell::app_menu::AppMenuHost {
public:
    Result<void> open_settings(const std::optional<std::string>& tab) override {
        calls.push_back("open_settings" + (tab ? " " + *tab : std::string()));
        return fail_windows ? fail(AppError::io("no window")) : Result<void>{};
    }
    Result<void> open_welcome() override {
        calls.push_back("open_welcome");
        return fail_windows ? fail(AppError::io("no window")) : Result<void>{};
    }
    void show_main() override { calls.push_back("show_main"); }
    Result<void> emit_to_main(std::string_view event, std::string payload_json) override {
        calls.push_back("emit main " + std::string(event) + " " + payload_json);
        return {};
    }
    std::optional<bool> focused(std::string_view label) override {
        auto it = focus.find(std::string(label));
        if (it == focus.end()) return std::nullopt;
        return it->second;
    }
    void request_close(std::string_view label) override { calls.push_back("close " + std::string(label)); }
    void start_update_check() override { calls.push_back("check_updates"); }
    void quit() override { calls.push_back("quit"); }

    std::vector<std::string> calls;
    std::map<std::string, bool> focus;
    bool fail_windows = false;
};

}  // namespace tolvarin::test
