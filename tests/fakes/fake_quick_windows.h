#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recording/quick/quick_windows.h"

namespace tolvarin::test {

// Windows and monitors as the test sets them up. Every window change is
// logged as one line ("move popup -1160,270", "show pill", "focus popup",
// "hide pill", "emit popup quick-popup-open"), also when it fails; queries
// are not logged.
class FakeQuickWindows final : public quick::QuickWindows {
public:
    // A window with this label exists from now on; `size` is its outer size
    // (none: the size cannot be read).
    void add_window(std::string label, std::optional<windows::PhysicalSize> size) {
        std::lock_guard lock(mutex_);
        windows_[std::move(label)] = size;
    }
    void remove_window(const std::string& label) {
        std::lock_guard lock(mutex_);
        windows_.erase(label);
    }
    void set_monitor_under_cursor(std::optional<windows::Monitor> monitor) {
        std::lock_guard lock(mutex_);
        under_cursor_ = monitor;
    }
    void set_primary_monitor(std::optional<windows::Monitor> monitor) {
        std::lock_guard lock(mutex_);
        primary_ = monitor;
    }
    // From now on every window change fails (it is still logged).
    void fail_changes(bool fail) {
        std::lock_guard lock(mutex_);
        fail_ = fail;
    }

    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void clear_calls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

    bool exists(std::string_view label) override {
        std::lock_guard lock(mutex_);
        return windows_.contains(std::string(label));
    }
    std::optional<windows::PhysicalSize> outer_size(std::string_view label) override {
        std::lock_guard lock(mutex_);
        const auto it = windows_.find(std::string(label));
        if (it == windows_.end()) return std::nullopt;
        return it->second;
    }
    Result<void> move(std::string_view label, windows::PhysicalPosition position) override {
        return change("move " + std::string(label) + " " + std::to_string(position.x) + "," +
                      std::to_string(position.y));
    }
    Result<void> show(std::string_view label) override { return change("show " + std::string(label)); }
    Result<void> focus(std::string_view label) override { return change("focus " + std::string(label)); }
    Result<void> hide(std::string_view label) override { return change("hide " + std::string(label)); }
    Result<void> emit(std::string_view label, std::string_view event) override {
        return change("emit " + std::string(label) + " " + std::string(event));
    }
    std::optional<windows::Monitor> monitor_under_cursor() override {
        std::lock_guard lock(mutex_);
        return under_cursor_;
    }
    // A move to where `where` puts the window on the primary monitor, logged
    // as a move; nothing when the monitor or the size is unknown.
    Result<void> place_on_primary(std::string_view label, Placement where) override {
        std::optional<windows::Monitor> primary;
        std::optional<windows::PhysicalSize> size = outer_size(label);
        {
            std::lock_guard lock(mutex_);
            primary = primary_;
        }
        if (!primary || !size) return {};
        return move(label, where(*primary, *size));
    }

private:
    Result<void> change(std::string line) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(line));
        if (fail_) return fail(AppError::io("window gone"));
        return {};
    }

    mutable std::mutex mutex_;
    std::map<std::string, std::optional<windows::PhysicalSize>> windows_;
    std::optional<windows::Monitor> under_cursor_;
    std::optional<windows::Monitor> primary_;
    bool fail_ = false;
    std::vector<std::string> calls_;
};

}  // namespace tolvarin::test
