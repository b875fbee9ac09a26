/*
 * Simulates the window system with a map from label to a small record of flags. Operations look
 * the label up through find(); those that change a window or send an event fail with a not-found
 * error for an unknown label, and the two queries answer nothing. Tests set the failure switches,
 * cursor and screens through public fields, then read the records and lists back. Nothing is
 * locked, so calls and checks must not overlap across threads.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "shell/windows/window_host.h"

namespace tolvarin::test {

// Windows as plain records: what exists, what is shown and focused, every
// event sent and every page built, for the window logic's tests.
class FakeWindowHost final : public shell::WindowHost {
public:
    struct Window {
        std::string page;
        bool visible = false;
        bool focused = false;
        bool minimized = false;
    };
    struct Emitted {
        std::string window, event, payload;
        friend bool operator==(const Emitted&, const Emitted&) = default;
    };

    // The transparent comparator lets lookups take a string_view without building a std::string.
    std::map<std::string, Window, std::less<>> windows;
    std::vector<Emitted> emitted;
    std::vector<bool> policy_changes;
    bool fail_create = false;
    bool fail_show = false;
    std::optional<windows::PhysicalPosition> cursor_at;
    std::vector<windows::Monitor> screens;

    bool exists(std::string_view label) override { return windows.contains(label); }
    Result<void> create(const shell::WindowEntry& entry) override {
        if (fail_create) return fail(AppError::io("cannot create " + entry.label));
        // Creating a label that already exists replaces its record, which resets all three flags
        // to false.
        windows[entry.label] = Window{entry.page};
        return {};
    }
    std::optional<bool> visible(std::string_view label) override {
        auto w = find(label);
        // Nothing means the window does not exist, which differs from false for one that is
        // hidden.
        return w ? std::optional(w->visible) : std::nullopt;
    }
    std::optional<bool> focused(std::string_view label) override {
        auto w = find(label);
        return w ? std::optional(w->focused) : std::nullopt;
    }
    Result<void> show(std::string_view label) override {
        auto w = find(label);
        if (!w) return fail(shell::window_not_found(label));
        // Checked after the lookup, so a missing window reports not found even with fail_show set;
        // visible stays as it was.
        if (fail_show) return fail(AppError::io("cannot show"));
        w->visible = true;
        return {};
    }
    Result<void> hide(std::string_view label) override {
        auto w = find(label);
        if (!w) return fail(shell::window_not_found(label));
        w->visible = false;
        // A hidden window cannot keep the focus; minimized is left alone.
        w->focused = false;
        return {};
    }
    Result<void> unminimize(std::string_view label) override {
        auto w = find(label);
        if (!w) return fail(shell::window_not_found(label));
        w->minimized = false;
        return {};
    }
    Result<void> focus(std::string_view label) override {
        auto w = find(label);
        if (!w) return fail(shell::window_not_found(label));
        // Clears the target as well, then sets it, so exactly one window ends up focused.
        // Visibility is not required.
        for (auto& [name, other] : windows) other.focused = false;
        w->focused = true;
        return {};
    }
    Result<void> center(std::string_view) override { return {}; }
    Result<void> emit(std::string_view label, std::string_view event, std::string_view payload) override {
        // An event to an unknown window is refused and leaves no entry in emitted.
        if (!find(label)) return fail(shell::window_not_found(label));
        emitted.push_back({std::string(label), std::string(event), std::string(payload)});
        return {};
    }
    void set_regular(bool regular) override { policy_changes.push_back(regular); }
    std::optional<windows::PhysicalPosition> cursor() override { return cursor_at; }
    std::optional<std::vector<windows::Monitor>> monitors() override { return screens; }
    std::optional<windows::Monitor> primary_monitor() override {
        // The first screen counts as primary. With no screens this answers nothing, while
        // monitors() answers an empty list.
        if (screens.empty()) return std::nullopt;
        return screens.front();
    }

private:
    Window* find(std::string_view label) {
        // Points into the map; std::map keeps it valid until that entry is erased.
        auto found = windows.find(label);
        return found == windows.end() ? nullptr : &found->second;
    }
};

}  // namespace tolvarin::test
