#include "ipc/commands/command_helpers.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/notices/notice_files.h"
#include "core/shortcut/accelerator.h"
#include "core/text/unicode.h"
#include "recording/quick/fsm_event.h"

namespace tolvarin::ipc {

namespace {

// Once the display has unmapped the pill: two frames of a compositor, and
// time for the windows beneath to draw what the pill covered, before the
// screen is frozen.
constexpr std::chrono::milliseconds kPillAside{40};

}  // namespace

Result<StopResult> stop_recording_impl(AppCore& core) {
    auto path = TRY(core.stop());
    return StopResult{text::lossy_utf8(path.native())};
}

Result<void> quick_stop_impl(quick::QuickController& ctl) { return ctl.pill_stop(); }

void quick_cancel_impl(quick::QuickController& ctl) { (void)ctl.dispatch_inner(quick::FsmEvent::Cancel{}); }

Result<std::optional<ScreenshotTaken>> screenshot_now(ShellPorts& app, AppCore& core,
                                                      const AppCore::ScreenshotCapture& capture) {
    if (!core.status().recording) return std::unexpected(AppError(AppError::Kind::NotRecording));
    // The pill is moved aside only once this request holds the core's one
    // screenshot turn: a request that comes while another one is under way
    // (a second press of the shortcut, the key's repeat) is ignored there and
    // must not hide the pill, nor bring it back over the other's snip.
    bool hid_pill = false;
    auto taken = core.take_screenshot_with([&](const std::filesystem::path& to) -> Result<bool> {
        if (app.pill_visible().value_or(false)) {
            hid_pill = true;
            app.hide_pill();
            std::this_thread::sleep_for(kPillAside);
        }
        return capture(to);
    });
    if (hid_pill && core.status().recording) app.show_pill();
    if (taken && *taken) {
        (void)app.allow_asset((*taken)->path);
        app.screenshot_taken(**taken);
    }
    return taken;
}

Result<secrets::ApiKeyStatus> api_key_status_impl(AppCore& core) { return secrets::key_status(core.key_store()); }

Result<secrets::ApiKeyStatus> set_api_key_impl(AppCore& core, Provider provider, std::string_view key) {
    TRY(secrets::store_key(core.key_store(), provider, key));
    return api_key_status_impl(core);
}

Result<void> same_keys_as(std::string_view accelerator, std::string_view other, std::string_view what) {
    const shortcut::Hotkey wanted = TRY(shortcut::validate_accelerator(accelerator));
    const auto taken = shortcut::validate_accelerator(other);
    if (!taken || *taken != wanted) return {};
    std::string message(text::trim_white_space(accelerator));
    message += " is already ";
    message += what;
    return std::unexpected(AppError(AppError::Kind::ShortcutInvalid, std::move(message)));
}

Result<shortcut::ShortcutStatus> set_shortcut_impl(AppCore& core, ShortcutChanger& mgr, std::string_view accelerator) {
    TRY(same_keys_as(accelerator, core.settings().screenshot_shortcut, "the screenshot shortcut"));
    return mgr.change(accelerator, core);
}

Result<shortcut::ShortcutStatus> set_screenshot_shortcut_impl(AppCore& core, ShortcutChanger& ss,
                                                              std::string_view accelerator) {
    TRY(same_keys_as(accelerator, core.settings().shortcut, "the quick-start shortcut"));
    return ss.change(accelerator, core);
}

Result<HotCornerStatus> set_hot_corner_impl(AppCore& core, hot_corner::HotCornerRuntime& rt,
                                            const HotCornerConfig& cfg) {
    const auto changing = rt.lock_changes();
    const HotCornerConfig saved = core.settings().hot_corner;
    TRY(rt.apply(cfg));
    auto settings = core.update_prefs([&](Settings& s) { s.hot_corner = cfg; });
    if (!settings) {
        (void)rt.apply(saved);
        return std::unexpected(std::move(settings).error());
    }
    return HotCornerStatus{.supported = rt.supported(), .reason = rt.reason(), .config = settings->hot_corner};
}

std::filesystem::path export_dir(ShellPorts& app, const AppCore& core) {
    return core.export_folder(app.downloads_folder(), app.home_folder());
}

std::vector<std::filesystem::path> notice_dirs(ShellPorts& app) { return notices::dirs(app.resource_folder()); }

}  // namespace tolvarin::ipc
