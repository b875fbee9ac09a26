#include "shell/startup/desktop.h"

#include <cstdio>
#include <cstdlib>

#include "app/offer_to_main.h"
#include "app/quick_core_adapter.h"
#include "app/thread_spawner.h"
#include "app/watch/start_watcher.h"
#include "core/platform/gio_trash.h"
#include "core/platform/resource_dir.h"
#include "core/platform/xdg_opener.h"
#include "recording/hot_corner/session_kind.h"
#include "recording/hot_corner/x11_cursor_probe.h"
#include "recording/quick/window_shell.h"
#include "recording/screenshots/x11_screen_capture.h"
#include "recording/snip/snip_capture.h"
#include "shell/gtk/gtk_quick_windows.h"
#include "shell/permissions/ipc_access.h"
#include "shell/startup/composition_root.h"
#include "shell/startup/web_environment.h"

namespace tolvarin::shell {

namespace {

// Global shortcuts need the desktop's registrar, which this build lacks:
// the screenshot shortcut says so when the pill asks for it.
class UnavailableShortcut final : public quick::ScreenshotShortcutControl {
public:
    Result<void> activate() override {
        return fail(AppError(AppError::Kind::ShortcutUnavailable, "global shortcuts are not available on this desktop yet"));
    }
    void deactivate() override {}
};

std::filesystem::path cache_home() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/tmp") / ".cache";
}

std::optional<std::filesystem::path> home_folder() {
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') return std::nullopt;
    return std::filesystem::path(home);
}

}  // namespace

Result<void> Desktop::setup(GtkApplication* app) {
    folders = TRY(platform::find_app_folders());
    const auto cache = cache_home() / platform::kAppFolderName;
    const WebEnvironment web = web_environment();

    windows = std::make_unique<WebWindows>(
        app,
        WebWindowsConfig{context.origin, folders.data / "webkit", cache / "webkit", web.sandbox, web.console,
                         web.developer_extras, web.snapshots},
        WindowEvents{[this](std::string_view label) { window_closed(label); },
                     [this](std::string_view label) { focus_lost(label); }});
    ops = std::make_unique<WindowOps>(*windows, context.windows);
    WindowPoster poster(loop, *windows, *ops);

    posted = std::make_shared<PostedWindows>(poster);
    notices = std::make_shared<LibnotifyNotices>();
    sink = std::make_shared<ShellEventSink>(posted, notices);

    auto parts = system_setup(folders, sink);
    core = AppCore::create(std::move(parts.settings), std::move(parts.deps));
    core->prepare_templates();

    auto probe = std::make_shared<hot_corner::X11CursorProbe>();
    auto quick_windows = std::make_shared<GtkQuickWindows>(poster, probe);
    auto screenshot_shortcut = std::make_shared<UnavailableShortcut>();
    auto window_shell =
        std::make_shared<quick::WindowShell>(quick_windows, std::make_shared<QuickCoreAdapter>(core), screenshot_shortcut);
    controller = quick::QuickController::create(std::make_shared<QuickCoreAdapter>(core), window_shell);
    sink->attach(core, controller);

    ports = std::make_shared<GtkShellPorts>(
        poster, allowed_files,
        GtkShellPorts::Folders{cache, platform::find_downloads_folder(), home_folder(), platform::resource_dir()});
    ports->set_pill_shell(window_shell);
    ports->set_core(core);
    snipper = std::make_shared<snip::Snipper>();

    core->sync_watch_folders();
    watcher = watch::start_watcher(core, folders.data, notices, [posted = posted] { (void)posted->emit_import_offer(); });

    auto snip_host = std::make_shared<GtkSnipHost>(poster, probe, allowed_files, cache, snip::focus::X11Focus());
    auto screen = std::make_shared<screenshots::X11ScreenCapture>(screenshots::X11CaptureConfig::from_environment());
    std::weak_ptr<AppCore> weak_core = core;
    dispatcher = std::make_unique<ipc::CommandDispatcher>(ipc::CommandServices{
        .core = core,
        .app = ports,
        .snipper = snipper,
        .ctl = controller,
        .opener = std::make_shared<XdgOpener>([weak_core, folders = folders]() {
            std::vector<std::filesystem::path> roots{folders.config, folders.data};
            if (auto c = weak_core.lock()) {
                auto s = c->settings();
                roots.push_back(s.root);
                if (s.export_dir) roots.push_back(*s.export_dir);
            }
            return roots;
        }),
        .trash = std::make_shared<SystemTrash>(),
        .capture = [snip_host, screen, snipper = snipper](const std::filesystem::path& to) {
            return snip::capture(*snip_host, *screen, *snipper, to);
        },
    });

    shell_commands = std::make_unique<ShellCommands>(*windows, [this](std::string_view label) {
        (void)windows->hide(label);
        window_closed(label);
    });
    auto services = std::make_shared<SchemeServices>();
    services->assets = context.assets;
    services->content_security_policy = context.content_security_policy;
    services->origin = context.origin;
    services->allowed_files = allowed_files;
    services->route = [this](PageCall call, ipc::Responder respond) {
        const IpcVerdict verdict =
            check_ipc_call(context.permissions, call.command, IpcCaller{call.window, call.window, call.origin});
        switch (verdict.route) {
            case IpcRoute::Refused:
                return respond(ipc::ipc_text(verdict.error));
            case IpcRoute::ChannelFetch:
                return respond(ipc::ipc_text(not_found_text(call.command)));
            case IpcRoute::ShellCommand:
                return shell_commands->call(call, std::move(respond));
            case IpcRoute::ProgramCommand:
                break;
        }
        // The answer comes from a worker; the request is finished on the
        // main loop.
        auto shared = std::make_shared<ipc::Responder>(std::move(respond));
        ipc::Responder on_main = [loop = loop, shared](ipc::Answer answer) {
            (void)loop.post([shared, answer = std::move(answer)]() mutable { (*shared)(std::move(answer)); });
        };
        const std::string name = call.command;
        if (!dispatcher->dispatch(ipc::CommandCall{name, std::move(call.args), std::move(on_main)}))
            (*shared)(ipc::ipc_text(ipc::not_found_text(name)));
    };
    schemes = register_uri_schemes(*windows, services);

    TRY(ops->create_configured());

    QuickEntrySetup entry;
    entry.init_quick_shortcut = [](const std::string& accelerator, const std::shared_ptr<EventSink>&) {
        std::fprintf(stderr, "quick-record shortcut %s: global shortcuts are not available on this desktop yet\n",
                     accelerator.c_str());
    };
    entry.make_screenshot_shortcut = [screenshot_shortcut](const std::string&) { return screenshot_shortcut; };
    entry.probe = probe;
    entry.session = hot_corner::detect_session();
    entry_points = register_quick_entry_points(*core, controller, entry);

    windows->set_regular(false);
    if (!core->settings().onboarded) (void)ops->open_welcome();
    set_up = true;
    return {};
}

void Desktop::activate() {
    if (set_up) ops->show_main();
}

void Desktop::open_files(const std::vector<std::string>& paths) {
    if (!set_up || !core || paths.empty()) return;
    core->offer_import(paths);
    offer_to_main(*posted);
}

void Desktop::window_closed(std::string_view label) {
    if (label == kWelcomeWindow) {
        // Saving the settings touches the disk: off the main loop, then the
        // windows follow on it.
        (void)spawn_detached([ports = ports] { ports->finish_welcome(); });
        return;
    }
    if (label == kSettingsWindow) ops->settings_closed();
    ops->sync_activation_policy();
}

void Desktop::focus_lost(std::string_view label) {
    if (label != quick::kPopupWindow || !controller) return;
    // The popup is dismissed when it loses the focus; the controller may
    // call back into the windows, so it runs off the main loop.
    (void)spawn_detached([c = controller] { c->dispatch_inner(quick::FsmEvent::Cancel{}); });
}

void Desktop::shut_down() {
    loop.close();
    dispatcher.reset();
    watcher.reset();
}

}  // namespace tolvarin::shell
