#pragma once

#include <memory>

#include "recording/hot_corner/cursor_probe.h"
#include "recording/quick/quick_windows.h"
#include "recording/snip/snip_host.h"
#include "recording/snip/x11_focus.h"
#include "shell/assets/asset_allow_list.h"
#include "shell/gtk/window_poster.h"

namespace tolvarin::shell {

// The monitor under the pointer as the window system reports it, read on
// the caller's thread (the probe keeps its own connection), so the query
// waits for no main loop. Its work area is the whole monitor.
std::optional<windows::Monitor> probe_monitor_under_cursor(hot_corner::CursorProbe& probe);

// The popup's and the pill's windows: changes are posted to the main loop in
// call order; queries read what the windows publish.
class GtkQuickWindows final : public quick::QuickWindows {
public:
    GtkQuickWindows(WindowPoster poster, std::shared_ptr<hot_corner::CursorProbe> probe)
        : poster_(std::move(poster)), probe_(std::move(probe)) {}

    bool exists(std::string_view label) override { return poster_.facts(label).has_value(); }
    std::optional<windows::PhysicalSize> outer_size(std::string_view label) override;
    Result<void> move(std::string_view label, windows::PhysicalPosition position) override;
    Result<void> show(std::string_view label) override;
    Result<void> focus(std::string_view label) override;
    Result<void> hide(std::string_view label) override;
    Result<void> emit(std::string_view label, std::string_view event) override;
    Result<void> place_on_primary(std::string_view label, Placement where) override;
    std::optional<windows::Monitor> monitor_under_cursor() override;

private:
    WindowPoster poster_;
    std::shared_ptr<hot_corner::CursorProbe> probe_;
};

// The snip overlay's window and what the snip asks of the desktop.
class GtkSnipHost final : public snip::SnipHost {
public:
    GtkSnipHost(WindowPoster poster, std::shared_ptr<hot_corner::CursorProbe> probe,
                std::shared_ptr<AssetAllowList> allowed, std::filesystem::path cache, snip::focus::X11Focus focus)
        : poster_(std::move(poster)), probe_(std::move(probe)), allowed_(std::move(allowed)),
          cache_(std::move(cache)), focus_(std::move(focus)) {}

    std::optional<windows::Monitor> monitor_under_cursor() override;
    std::expected<std::filesystem::path, std::string> cache_folder() override { return cache_; }
    std::expected<void, snip::WindowFailure> ensure_window() override;
    void allow_asset(const std::filesystem::path& file) override { allowed_->allow(file); }
    void place_window(const snip::OverlayFrame& frame) override;
    void show_and_focus() override;
    void hide() override;
    void emit_open(const snip::SnipSession& session) override;
    std::optional<snip::focus::FrontmostApp> remember_frontmost() override { return focus_.remember(); }
    void reactivate(const snip::focus::FrontmostApp& app) override { focus_.activate(app); }

private:
    WindowPoster poster_;
    std::shared_ptr<hot_corner::CursorProbe> probe_;
    std::shared_ptr<AssetAllowList> allowed_;
    std::filesystem::path cache_;
    snip::focus::X11Focus focus_;
};

}  // namespace tolvarin::shell
