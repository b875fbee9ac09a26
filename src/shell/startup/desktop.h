#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/app_core.h"
#include "app/joined_spawner.h"
#include "app/quick_entry_points.h"
#include "app/watch/watcher.h"
#include "core/platform/app_folders.h"
#include "core/secrets/secret_store_factory.h"
#include "ipc/commands/dispatch.h"
#include "ipc/shortcuts/hotkey_routes.h"
#include "ipc/updater/auto_update.h"
#include "ipc/updater/updates.h"
#include "pipeline/process/live_children.h"
#include "recording/quick/quick_controller.h"
#include "recording/snip/snipper.h"
#include "shell/app_menu/gtk_menu_accelerators.h"
#include "shell/config/app_context.h"
#include "shell/events/shell_event_sink.h"
#include "shell/gtk/gtk_shell_ports.h"
#include "shell/gtk/gtk_window_ports.h"
#include "shell/gtk/open_dialogs.h"
#include "shell/gtk/posted_windows.h"
#include "shell/gtk/shell_commands.h"
#include "shell/gtk/uri_schemes.h"
#include "shell/gtk/web_windows.h"
#include "shell/notify/bus_notices.h"
#include "shell/shortcuts/gsettings_worker.h"
#include "shell/shortcuts/session_shortcuts.h"
#include "shell/startup/desktop_menu_host.h"
#include "shell/startup/quit_bound.h"
#include "shell/startup/startup_timing.h"
#include "shell/tray/tray.h"
#include "shell/windows/window_ops.h"

namespace tolvarin::shell {

// How long the end waits for what may still be at work, from Quit: the
// stop Quit runs first, the tray's tasks, the commands, the watcher and the
// automatic update pass. A stop finishes its file in well under a second;
// work that takes longer waits on a sound server, a library folder or a
// network that stopped answering (a model download, a share, an export, a
// long import), and may never return.
inline constexpr std::chrono::milliseconds kEndWait{10'000};
// How long the end waits, within that bound, for the desktop's settings
// service to take the last changes (the screenshot's binding let go as the
// pill hides). It answers in milliseconds; one that does not is frozen or
// gone, and what was sent reaches it once it answers again (the next start
// removes what did not).
inline constexpr std::chrono::milliseconds kSettingsEndWait{2'000};

// Everything the setup step builds, owned for the life of the main loop.
// Members go in reverse order: the command workers and the watcher end
// before the core, the windows last.
struct Desktop {
    // `args`: the command line, for the program an update restarts.
    Desktop(const AppContext& context, std::vector<std::string> args, const StartupTiming& timing)
        : context(context), args(std::move(args)), timing(timing) {}

    // The setup step. An error ends start-up.
    Result<void> setup(GtkApplication* app);
    // A second launch without files, or a launch from the desktop.
    void activate();
    // Files opened with the program, from this or a second launch.
    void open_files(const std::vector<std::string>& paths);
    // The shortcuts' actions, asked for by a second launch. A screenshot
    // while nothing records is refused with not_recording.
    void toggle_recording();
    Result<void> screenshot();
    // The window-event policy: closing hides; some windows do more.
    void window_closed(std::string_view label);
    void focus_lost(std::string_view label);
    void page_loaded(std::string_view label);
    // What the close button does: hide, then the window-event policy.
    void close_window(std::string_view label);
    // The Quit item's road, for every other way of asking the program to
    // end: a running recording is stopped first. Main thread.
    void quit();
    // Ends the main loop, whatever dialog is open: the dialogs are closed
    // first, and a command waiting on one hears that it was cancelled. Main
    // thread.
    void end_loop();
    // Before the loop's resources go: no more posts, workers joined, a
    // recording still running stopped, a downloaded update installed
    // unless a recording or job is running. The workers, the watcher, the
    // update pass and the tasks of the core, the tray, the windows, the
    // menu and the keyring get ten seconds together (the waits on a
    // keyring prompt still open end first, and a request for updates in
    // flight is cut short), counted from Quit when Quit asked for the end (its stop
    // is part of it); when any is still running then, the process lets go
    // of its windows, its tray icon and its bus name and ends at once,
    // without the rest. Pipeline jobs are not waited for (see
    // pipeline_jobs). Last, the desktop's settings service is given up to
    // kSettingsEndWait, within the same bound, to take the last changes.
    void shut_down();

    const AppContext& context;
    const std::vector<std::string> args;
    const StartupTiming timing;
    // Pages that finished their first load, for the start-up timing.
    std::set<std::string, std::less<>> pages_loaded;
    MainLoop loop;
    platform::AppFolders folders;
    std::unique_ptr<WebWindows> windows;
    std::unique_ptr<WindowOps> ops;
    std::shared_ptr<AssetAllowList> allowed_files = std::make_shared<AssetAllowList>();
    // The file dialogs open, which the end closes.
    std::shared_ptr<OpenDialogs> dialogs = std::make_shared<OpenDialogs>();
    std::shared_ptr<PostedWindows> posted;
    std::shared_ptr<BusNotices> notices;
    std::shared_ptr<ShellEventSink> sink;
    std::shared_ptr<AppCore> core;
    std::shared_ptr<updater::Updates> updates;
    // Hotkey presses come through the router, which is set once everything
    // they reach exists.
    std::shared_ptr<shortcut::HotkeyRouter> router;
    // The desktop's settings that the shortcuts write (GNOME's custom
    // shortcuts) are read and written on a thread of its own: the settings
    // service may be slow, busy or frozen, and the main thread never waits
    // for it.
    std::shared_ptr<shortcut::GSettingsWorker> desktop_settings = std::make_shared<shortcut::GSettingsWorker>();
    shortcut::SessionRegistrars registrars;
    std::shared_ptr<shortcut::ShortcutManager> quick_shortcut;
    std::shared_ptr<shortcut::ScreenshotShortcut> screenshot_shortcut;
    std::shared_ptr<quick::QuickController> controller;
    std::shared_ptr<GtkShellPorts> ports;
    std::shared_ptr<DesktopMenuHost> menu_host;
    std::shared_ptr<GtkWindowPorts> window_ports;
    std::shared_ptr<snip::Snipper> snipper;
    std::unique_ptr<ShellCommands> shell_commands;
    SchemeRegistration schemes;
    QuickEntryPoints entry_points;
    // The pipeline jobs, on threads of their own from the composition root.
    // A transcription runs for minutes, and Quit during a recording has
    // just queued one, so the end does not wait for them: what they reach
    // is shared, and the desktop's part of it ends on the main thread, so
    // a job may run on while the desktop is taken down. Not beside the exit
    // handlers, though: the program's entry checks them once the desktop is
    // gone.
    std::shared_ptr<JoinedSpawner> pipeline_jobs;
    // The core's own tasks (the look over the library at start, the report
    // of a lost microphone or system sound) use the core and the windows
    // like the tray's tasks, and are waited for with them.
    std::shared_ptr<JoinedSpawner> core_tasks;
    // Their writers' child processes, which an end that leaves the jobs
    // running ends at once.
    std::shared_ptr<process::LiveChildren> pipeline_children;
    // The key store, whose keyring part of the start runs as a keyring task:
    // the keyring may show a prompt and wait on the user, so nothing waits
    // on that task, and the end cancels it before waiting for it.
    std::shared_ptr<const secrets::ProcessSecretStore> secret_store;
    std::shared_ptr<JoinedSpawner> keyring_tasks = std::make_shared<JoinedSpawner>("keyring task");
    // The tray's tasks (a stop, a quit), the window policy's (the welcome
    // window's close, the popup's dismissal) and the menu's (an update
    // check) run on threads of their own; the end waits for them, for a
    // while, as they use the windows, the tray and the core.
    std::shared_ptr<JoinedSpawner> tray_tasks = std::make_shared<JoinedSpawner>("tray task");
    std::shared_ptr<JoinedSpawner> window_tasks = std::make_shared<JoinedSpawner>("window task");
    std::shared_ptr<JoinedSpawner> menu_tasks = std::make_shared<JoinedSpawner>("menu task");
    std::shared_ptr<tray::Tray> tray;
    std::unique_ptr<app_menu::GtkMenuAccelerators> accelerators;
    std::unique_ptr<watch::WatcherThread> watcher;
    // Shared so that a hotkey press in flight while the program ends finds
    // it gone instead of dangling.
    std::shared_ptr<ipc::CommandDispatcher> dispatcher;
    std::unique_ptr<updater::AutoUpdater> auto_updater;
    bool set_up = false;
    // Ends the main loop ten seconds after Quit, whatever its stop is doing.
    QuitBound quit_bound{kEndWait, [this] { end_loop(); }};
};

}  // namespace tolvarin::shell
