#include "shell/startup/desktop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/bounded_end.h"
#include "app/offer_to_main.h"
#include "app/quick_core_adapter.h"
#include "app/watch/start_watcher.h"
#include "core/json/wire_write.h"
#include "core/platform/gio_trash.h"
#include "core/platform/xdg_autostart.h"
#include "core/platform/xdg_opener.h"
#include "pipeline/product_hosts.h"
#include "pipeline/service_endpoints.h"
#include "recording/hot_corner/session_kind.h"
#include "recording/hot_corner/x11_cursor_probe.h"
#include "recording/quick/window_shell.h"
#include "recording/snip/snip_capture.h"
#include "shell/app_menu/app_menu_router.h"
#include "shell/config/app_identity.h"
#include "shell/config/resource_folder.h"
#include "shell/gtk/gtk_quick_windows.h"
#include "shell/identity/window_icon.h"
#include "shell/permissions/ipc_access.h"
#include "shell/shortcuts/session_shortcuts.h"
#include "shell/startup/composition_root.h"
#include "shell/startup/end_leaving_work.h"
#include "shell/startup/opener_folders.h"
#include "shell/startup/screen_access.h"
#include "shell/startup/web_environment.h"
#include "shell/tray/status_notifier_host.h"
#include "shell/updater/product_updates.h"

namespace tolvarin::shell {

namespace {

constexpr std::string_view kTrayId = "tolvarin";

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

std::filesystem::path program_file() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec);
}

// The resources beside the program file, the notices among them.
std::optional<std::filesystem::path> program_resources() {
    const auto program = program_file();
    if (program.empty()) return std::nullopt;
    return resource_folder_for(program);
}

// The login item, an earlier version's passive waits taken out of it.
std::shared_ptr<autostart::XdgAutostart> login_item() {
    auto login = std::make_shared<autostart::XdgAutostart>(autostart::XdgAutostart::for_this_process());
    if (auto renewed = login->renew_earlier_entry(); !renewed)
        std::fprintf(stderr, "renewing the login item: %s\n", renewed.error().message().c_str());
    return login;
}

}  // namespace

Result<void> Desktop::setup(GtkApplication* app) {
    folders = TRY(platform::find_app_folders());
    set_default_window_icon();
    const auto cache = cache_home() / platform::kAppFolderName;
    const OpenerPlaces places{folders, cache, platform::find_downloads_folder(), home_folder()};
    const WebEnvironment web = web_environment();

    windows = std::make_unique<WebWindows>(
        app,
        WebWindowsConfig{context.origin, folders.data / "webkit", cache / "webkit", web.sandbox, web.console,
                         web.developer_extras, web.snapshots, allowed_files},
        WindowEvents{[this](std::string_view label) { window_closed(label); },
                     [this](std::string_view label) { focus_lost(label); },
                     [this](std::string_view label) { page_loaded(label); }});
    ops = std::make_unique<WindowOps>(*windows, context.windows);
    WindowPoster poster(loop, *windows, *ops);

    // What the core, the commands and the background threads reach of the
    // desktop is owned by the main thread: whichever thread lets go of it
    // last (a job that reported a moment before the end), it ends there.
    posted = std::make_shared<PostedWindows>(poster);
    notices = main_thread_owned(
        loop, std::make_shared<BusNotices>(loop, g_application_get_dbus_connection(G_APPLICATION(app))));
    sink = std::make_shared<ShellEventSink>(posted, notices);

    const bool wayland = hot_corner::detect_session() == hot_corner::SessionKind::Wayland;
    // Under Wayland the probe reads XWayland's monitors, in points.
    auto probe = main_thread_owned(loop, std::make_shared<hot_corner::X11CursorProbe>());
    const ScreenAccess screen = screen_access(wayland, probe);
    auto parts = system_setup(folders, sink, keyring_tasks);
    parts.deps.screen_permission = screen.permission;
    pipeline_jobs = std::move(parts.jobs);
    core_tasks = std::move(parts.tasks);
    pipeline_children = std::move(parts.children);
    secret_store = std::move(parts.secrets);
    auto network = parts.deps.network;
    auto logger = parts.deps.logger;
    core = AppCore::create(std::move(parts.settings), std::move(parts.deps));
    core->prepare_templates();
    timing.mark("core built");
    std::weak_ptr<AppCore> weak_core = core;
    // The core read keys.json alone; what the keyring holds comes now, and
    // then the keys found only in the file move into it, which may wait on a
    // prompt for as long as the user leaves it open.
    if (auto settling = keyring_tasks->spawn([store = secret_store, logger, weak_core] {
            store->settle(*logger, [weak_core] {
                if (auto c = weak_core.lock()) c->apply_proxy();
            });
        });
        !settling)
        std::fprintf(stderr, "reading the keyring: %s\n", settling.error().message().c_str());

    updates = updater::product_updates(
        network, args,
        [posted = posted](const ipc::UpdateStatus& status) {
            if (auto text = json::to_wire(status)) posted->emit_all("update-status", std::move(*text));
        },
        [weak_core](const std::string& endpoint) {
            if (auto c = weak_core.lock()) c->use_stored_proxy_password({endpoint});
        });
    auto started = updater::AutoUpdater::start(
        updates, updater::AutoUpdateConfig{
                     .enabled = [weak_core] {
                         auto c = weak_core.lock();
                         return c && c->settings().auto_update;
                     },
                     .notify = [notices = notices](const std::string& title,
                                                   const std::string& text) { notices->show(title, text); },
                 });
    // Without the daily pass the program still runs; the About pane checks
    // by hand.
    if (started)
        auto_updater = std::move(*started);
    else
        std::fprintf(stderr, "automatic updates: %s\n", started.error().message().c_str());

    // The registrar delivers from its own thread from the first grab on;
    // the router drops presses until what they reach exists.
    router = std::make_shared<shortcut::HotkeyRouter>();
    std::optional<std::string> current_desktop;
    if (const char* d = std::getenv("XDG_CURRENT_DESKTOP")) current_desktop = d;
    registrars = shortcut::session_registrars(
        [r = router](const shortcut::Hotkey& hotkey, bool pressed) { r->route(hotkey, pressed); }, program_file(),
        wayland, current_desktop, desktop_settings);
    // A registrar's own thread may hold the shortcuts a moment (a press in
    // flight), and a registrar ends by joining that thread.
    registrars.quick_start = main_thread_owned(loop, std::move(registrars.quick_start));
    registrars.screenshot = main_thread_owned(loop, std::move(registrars.screenshot));
    // Off the main thread, which never waits on the settings' service; before
    // the quick-start shortcut's own binding, which the entry points below
    // post after it.
    (void)desktop_settings->post(
        [gnome_holds_quick_start = registrars.quick_start->way() == shortcut::ShortcutWay::DesktopBinding](
            GSettingsBackend* backend) { shortcut::remove_leftover_bindings(gnome_holds_quick_start, backend); });
    quick_shortcut = std::make_shared<shortcut::ShortcutManager>(registrars.quick_start);
    screenshot_shortcut =
        std::make_shared<shortcut::ScreenshotShortcut>(registrars.screenshot, core->settings().screenshot_shortcut);

    auto quick_windows = std::make_shared<GtkQuickWindows>(poster, probe);
    auto window_shell = std::make_shared<quick::WindowShell>(quick_windows, std::make_shared<QuickCoreAdapter>(core),
                                                             screenshot_shortcut);
    controller =
        main_thread_owned(loop, quick::QuickController::create(std::make_shared<QuickCoreAdapter>(core), window_shell));
    sink->attach(core, controller);

    ports = std::make_shared<GtkShellPorts>(
        poster, allowed_files, GtkShellPorts::Folders{cache, places.downloads, places.home, program_resources()},
        dialogs);
    ports->set_pill_shell(window_shell);
    menu_host = std::make_shared<DesktopMenuHost>(
        *windows, *ops,
        DesktopMenuHost::Parts{
            .close = [this](std::string_view label) { close_window(label); },
            .updates = updates,
            .spawn = JoinedSpawner::spawner(menu_tasks),
            .exit = [l = loop, this] { (void)l.post([this] { end_loop(); }); },
        });
    window_ports = std::make_shared<GtkWindowPorts>(poster, menu_host);
    snipper = std::make_shared<snip::Snipper>();

    core->sync_watch_folders();
    watcher = watch::start_watcher(core, folders.data, notices, [posted = posted] { (void)posted->emit_import_offer(); });

    shell_commands = std::make_unique<ShellCommands>(
        *windows, [this](std::string_view label) { close_window(label); }, dialogs, logger);
    auto services = std::make_shared<SchemeServices>();
    services->assets = context.assets;
    services->content_security_policy = context.content_security_policy;
    services->origin = context.origin;
    services->allowed_files = allowed_files;
    services->loop = loop;
    services->log = logger;
    services->gate = permission_gate(context.permissions);
    services->route = [this](PageCall call, ipc::Responder respond) {
        const IpcVerdict verdict =
            check_ipc_call(context.permissions, call.command, IpcCaller{call.window, call.window, call.origin});
        switch (verdict.route) {
            case IpcRoute::Refused:
                return respond(ipc::ipc_text(verdict.error));
            case IpcRoute::ChannelFetch:
                return respond(ipc::ipc_text(not_found_text(call.command)));
            case IpcRoute::ShellCommand:
                return shell_commands->call(std::move(call), std::move(respond));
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
    timing.mark("windows created");

    QuickEntrySetup entry;
    entry.init_quick_shortcut = [q = quick_shortcut](const std::string& accelerator,
                                                     const std::shared_ptr<EventSink>& to) {
        if (to) (void)q->init(accelerator, *to);
    };
    // The pill already holds this shortcut's object; the saved text it was
    // built from is the one passed here.
    entry.make_screenshot_shortcut = [ss = screenshot_shortcut](const std::string&) { return ss; };
    entry.probe = probe;
    entry.session = wayland ? hot_corner::SessionKind::Wayland : hot_corner::detect_session();
    entry_points = register_quick_entry_points(*core, controller, entry);

    // The commands start only now: the hot corner they change exists from
    // the entry points on. No page has called yet, as the main loop has not
    // run.
    auto snip_host = std::make_shared<GtkSnipHost>(poster, probe, allowed_files, cache, snip::focus::X11Focus());
    AppCore::ScreenshotCapture capture = [snip_host, screen = screen.capture,
                                          snipper = snipper](const std::filesystem::path& to) {
        return snip::capture(*snip_host, *screen, *snipper, to);
    };
    dispatcher = std::make_shared<ipc::CommandDispatcher>(ipc::CommandServices{
        .core = core,
        .app = ports,
        .snipper = snipper,
        .ctl = controller,
        .opener = std::make_shared<XdgOpener>(
            [weak_core, places] {
                auto c = weak_core.lock();
                return c ? opener_folders(c->settings(), places) : std::vector<std::filesystem::path>{};
            }),
        .trash = std::make_shared<SystemTrash>(),
        .capture = capture,
        .app_info = ipc::AppInfo{std::string(kProductName), std::string(kVersionText)},
        .login = login_item(),
        .mgr = quick_shortcut,
        .ss = screenshot_shortcut,
        .rt = entry_points.hot_corner,
        .updates = updates,
        .windows = window_ports,
        .build = ipc::BuildInfo{std::string(kVersionText), product_download_host()},
    });
    router->set(shortcut::HotkeyRoutes{
        .screenshot = screenshot_shortcut,
        .quick_start = quick_shortcut,
        .controller = controller,
        .app = ports,
        .core = core,
        .capture = capture,
        .post = [weak = std::weak_ptr<ipc::CommandDispatcher>(dispatcher)](std::move_only_function<void()> job) {
            auto d = weak.lock();
            return d && d->post_blocking(std::move(job));
        },
    });

    auto icon = std::make_shared<tray::StatusNotifierHost>(
        g_application_get_dbus_connection(G_APPLICATION(app)),
        tray::StatusNotifierConfig{std::string(kTrayId), tray::TrayItem(tray::TrayItem::Open{}).id()});
    tray = main_thread_owned(
        loop, tray::Tray::create(
                  std::move(icon),
                  tray::TrayParts{
                      .controller = controller,
                      .core = std::make_shared<QuickCoreAdapter>(core),
                      .post = [l = loop](std::move_only_function<void()> job) { return l.post(std::move(job)); },
                      .spawn = JoinedSpawner::spawner(tray_tasks),
                      .show_main = [p = posted] { p->show_main(); },
                      .exit = [l = loop, this] { (void)l.post([this] { end_loop(); }); },
                      .notify = [n = notices](const std::string& title,
                                              const std::string& text) { n->show(title, text); },
                      .quitting = [this] { quit_bound.asked(); },
                  }));
    TRY(tray->install(core->settings(), core->status(), sink->memory()));
    sink->attach_tray(tray);
    timing.mark("tray installed");
    menu_host->set_tray(tray);

    accelerators = TRY(app_menu::GtkMenuAccelerators::create(
        [host = menu_host](std::string_view id) { app_menu::on_menu_event(*host, id); }));
    for (std::string_view label : {kMainWindow, kSettingsWindow, kWelcomeWindow})
        if (GtkWindow* window = windows->window_of(label)) accelerators->attach(window);

    windows->set_regular(false);
    if (!core->settings().onboarded) (void)ops->open_welcome();
    set_up = true;
    timing.mark("setup step done");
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

void Desktop::toggle_recording() {
    if (set_up) router->toggle_quick_record();
}

Result<void> Desktop::screenshot() {
    if (!set_up) return {};
    if (!core->status().recording) return fail(AppError(AppError::Kind::NotRecording));
    router->screenshot_into_recording();
    return {};
}

void Desktop::window_closed(std::string_view label) {
    if (label == kWelcomeWindow) {
        // Closing the welcome window ends onboarding. Saving the settings
        // touches the disk: off the main loop, then the windows follow on it.
        (void)window_tasks->spawn([core = core, windows = window_ports] {
            (void)core->update_prefs([](Settings& s) { s.onboarded = true; });
            windows->hide_welcome();
            windows->show_main();
        });
        return;
    }
    if (label == kSettingsWindow) ops->settings_closed();
    ops->sync_activation_policy();
}

void Desktop::close_window(std::string_view label) {
    (void)windows->hide(label);
    window_closed(label);
}

void Desktop::focus_lost(std::string_view label) {
    if (label != quick::kPopupWindow || !controller) return;
    // The popup is dismissed when it loses the focus; the controller may
    // call back into the windows, so it runs off the main loop.
    (void)window_tasks->spawn([c = controller] { c->dispatch_inner(quick::FsmEvent::Cancel{}); });
}

void Desktop::page_loaded(std::string_view label) {
    if (!timing.enabled() || pages_loaded.contains(label)) return;
    pages_loaded.emplace(label);
    if (pages_loaded.size() == 1) timing.mark("first page loaded");
    if (pages_loaded.size() == context.windows.size()) timing.mark("all pages loaded");
}

void Desktop::quit() {
    if (menu_host) {
        menu_host->quit();
        return;
    }
    end_loop();
}

void Desktop::end_loop() {
    // The loop of a question inside a file dialog holds ours until it
    // returns; the command waiting on a dialog hears that it was cancelled.
    dialogs->close_all();
    if (GApplication* app = g_application_get_default()) g_application_quit(app);
}

void Desktop::shut_down() {
    loop.close();
    // An end that passed by Quit (an update's restart) finds them open.
    dialogs->close_all();
    quit_bound.disarm();
    if (router) router->set({});
    // A keyring prompt may be open: the waits on it end now (the prompt is
    // left to the user), so that neither the keyring task, a command
    // changing a key nor a job needing one waits on it below.
    if (secret_store) secret_store->cancel();
    // The same for a check or download for updates waiting on a network or
    // a proxy that accepted and never answers: cut short, whether the pass,
    // the menu or a page asked, it shows no failure and installs nothing.
    if (updates) updates->cancel();
    // The parts that may be inside a long piece of work end together, each
    // on a thread of its own, within one bound: the pass joins its check or
    // download, the dispatcher every running command, the watcher its
    // import. A stop the tray began a moment ago is still finishing the
    // file, then reports, queues its job and hides the pill: it ends before
    // anything it uses goes. The loop is closed, so none of it waits for
    // the loop.
    // Counted from Quit, when Quit began the end: its stop is part of it.
    BoundedEnd ending(quit_bound.deadline());
    if (auto_updater) ending.end("update pass", [u = std::move(auto_updater)]() mutable { u.reset(); });
    if (dispatcher) ending.end("command workers", [d = std::move(dispatcher)]() mutable { d.reset(); });
    if (watcher) ending.end("folder watcher", [w = std::move(watcher)]() mutable { w.reset(); });
    ending.include(core_tasks);
    ending.include(tray_tasks);
    ending.include(window_tasks);
    ending.include(menu_tasks);
    ending.include(keyring_tasks);
    if (const auto left = ending.wait(); !left.empty()) {
        // What is still running may hold the recorder: a stop here would
        // wait for it too. The recording's synced fragments are recovered
        // at the next start, and no update installs under work that may
        // still write.
        // The writers' child processes end at once. The hidden part files
        // of exports still being written go last, once nothing of the
        // program shows, in a process of their own: a folder that stopped
        // answering holds that one until it answers, not this end.
        end_leaving_work_running(left, 0, [core = core, children = pipeline_children] {
            if (children) children->end_all();
            if (core) core->remove_unfinished_packages();
        });
    }
    // A road to the end that passed by Quit (an update's restart, say)
    // still keeps the recording whole rather than leaving it to recovery,
    // which only saves its synced fragments.
    if (core && core->status().recording) {
        if (auto stopped = core->stop(); !stopped && stopped.error().kind() != AppError::Kind::NotRecording)
            std::fprintf(stderr, "stopping the recording at exit: %s\n", stopped.error().message().c_str());
    }
    // Last, once no command can start a recording or a job any more.
    if (updates && core) updates->install_on_exit(core->is_busy());
    // After the stop above, whose pill let go of the screenshot's binding.
    const auto settings_by = std::min(quit_bound.deadline(), std::chrono::steady_clock::now() + kSettingsEndWait);
    if (!desktop_settings->finish(settings_by))
        std::fputs("the desktop's settings service did not answer; what was sent reaches it once it does\n", stderr);
}

}  // namespace tolvarin::shell
