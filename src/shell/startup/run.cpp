#include "shell/startup/run.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/wayland_session.h"
#include "shell/shortcuts/session_shortcuts.h"
#include "shell/startup/context_thread.h"
#include "shell/startup/action_service.h"
#include "shell/startup/desktop.h"
#include "shell/startup/end_leaving_work.h"
#include "shell/startup/gl_notice_filter.h"
#include "shell/startup/launch_actions.h"
#include "shell/startup/libav_preload.h"

namespace tolvarin::shell {

namespace {

constexpr int kStartupFailure = 101;

struct Program {
    Program(const AppContext& context, std::vector<std::string> args, const StartupTiming& timing)
        : desktop(context, std::move(args), timing) {}
    Desktop desktop;
    bool first_activation = true;
    bool gtk_gl_skipped = false;
    // The shortcuts' launches, answered from the setup step on.
    std::unique_ptr<launch::ActionService> actions;
    // Last, so that it is joined first at exit.
    LibavPreload libav;
};

// The start-up time without the web process, which starts and loads the
// pages on its own: the main loop first has nothing to do after the setup
// step.
gboolean report_idle(gpointer data) {
    static_cast<Program*>(data)->desktop.timing.mark("main loop idle");
    return G_SOURCE_REMOVE;
}

// Once the start-up's work is done, FFmpeg loads beside the idle main loop.
gboolean preload_libav(gpointer data) {
    static_cast<Program*>(data)->libav.start();
    return G_SOURCE_REMOVE;
}

[[noreturn]] void startup_failed(const std::string& text) {
    std::fprintf(stderr, "Tolvarin could not start: %s\n", text.c_str());
    std::exit(kStartupFailure);
}

void on_startup(GApplication* app, gpointer data) {
    auto& program = *static_cast<Program*>(data);
    // GTK has opened the display: the programs we start (the web process,
    // what opens a file) get the environment as the user left it. Only
    // GLib's own threads run yet, and they do not read the environment.
    if (program.gtk_gl_skipped) unsetenv("GDK_GL");
    // A program of the menu bar: it stays without a visible window.
    g_application_hold(app);
    // Served before the setup step, so that a shortcut's launch during it
    // waits for the main loop rather than finding nobody; answered only
    // once the loop runs, after the step.
    auto actions = launch::ActionService::serve(
        g_application_get_dbus_connection(app), program.desktop.context.identifier,
        [&program](launch::Action action) -> Result<void> {
            if (action == launch::Action::Screenshot) return program.desktop.screenshot();
            program.desktop.toggle_recording();
            return {};
        });
    // Without it the shortcuts' launches reach the toolkit's actions.
    if (actions) program.actions = std::move(*actions);
    program.desktop.timing.mark("setup step begins");
    auto ready = program.desktop.setup(GTK_APPLICATION(app));
    if (!ready) startup_failed(ready.error().message());
    if (program.desktop.timing.enabled()) g_idle_add_full(G_PRIORITY_LOW, report_idle, &program, nullptr);
    g_idle_add_full(G_PRIORITY_LOW, preload_libav, &program, nullptr);
}

void on_activate(GApplication*, gpointer data) {
    auto& program = *static_cast<Program*>(data);
    // The first instance's own launch opens what the setup step chose;
    // every later launch brings the main window up.
    if (program.first_activation) {
        program.first_activation = false;
        return;
    }
    program.desktop.activate();
}

void on_open(GApplication*, GFile** files, gint count, gchar*, gpointer data) {
    auto& program = *static_cast<Program*>(data);
    program.first_activation = false;
    std::vector<std::string> paths;
    for (gint i = 0; i < count; ++i) {
        // Only files of this computer convert; other addresses are dropped.
        if (gchar* path = g_file_get_path(files[i])) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    program.desktop.open_files(paths);
}

// A session that ends the program quits it the way the Quit item does: a
// running recording is stopped and kept whole, and the pages' storage is
// written out.
gboolean on_quit_signal(gpointer data) {
    static_cast<Program*>(data)->desktop.quit();
    return G_SOURCE_CONTINUE;
}

void on_shutdown(GApplication*, gpointer data) { static_cast<Program*>(data)->desktop.shut_down(); }

void on_toggle_recording(GSimpleAction*, GVariant*, gpointer data) {
    static_cast<Program*>(data)->desktop.toggle_recording();
}

void on_screenshot(GSimpleAction*, GVariant*, gpointer data) { (void)static_cast<Program*>(data)->desktop.screenshot(); }

// A launch with an action's option runs it in the running program: as its
// second launch (which then ends), or as the first, which sets up and
// stays. A desktop that runs a command for a key binding starts such
// launches. Every launch registers here, which the toolkit would do next,
// so that a failure is told in the program's words.
gint on_local_options(GApplication* app, GVariantDict* options, gpointer) {
    std::string action;
    for (std::string_view option : {shortcut::kToggleRecordingOption, shortcut::kScreenshotOption})
        if (g_variant_dict_contains(options, option.data())) action = option;
    GError* error = nullptr;
    if (!g_application_register(app, nullptr, &error)) {
        std::fprintf(stderr, "%s\n", launch::unreachable_message(error, !action.empty()).c_str());
        g_error_free(error);
        return 1;
    }
    if (action.empty()) return -1;
    g_action_group_activate_action(G_ACTION_GROUP(app), action.c_str(), nullptr);
    if (!g_application_get_is_remote(app)) return -1;
    // The request is sent on the bus; it must leave before this launch ends.
    if (GDBusConnection* bus = g_application_get_dbus_connection(app)) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    return 0;
}

// Under Wayland our windows go through XWayland when it is there: only X11
// windows may place themselves (the popup at the pointer's monitor, the pill
// in a corner, the snip overlay over one monitor) and ask to stay above the
// others, which Wayland leaves to the compositor. A backend the user chose
// stays.
void choose_window_system() {
    if (const char* chosen = std::getenv("GDK_BACKEND"); chosen && *chosen) return;
    const char* display = std::getenv("DISPLAY");
    if (platform::is_wayland_session() && display && *display) gdk_set_allowed_backends("x11");
}

// GTK's own GL: on X11 it loads the GL stack when it opens the display, to
// choose visuals for GL drawing, which no window of ours does (the web
// views draw on the CPU). GTK reads the variable only then. A choice the
// user made stays. True when it was set here.
bool skip_gtk_gl() {
    if (const char* chosen = std::getenv("GDK_GL"); chosen) return false;
    return setenv("GDK_GL", "disable", 0) == 0;
}

}  // namespace

int run(int argc, char** argv, const AssetTable& assets) {
    const StartupTiming timing;
    auto context = build_context_on_thread(assets);
    if (!context) {
        std::fprintf(stderr, "the generated context failed during creation: %s\n", context.error().message().c_str());
        return kStartupFailure;
    }

    // The window class follows the program name: "Tolvarin", whatever the
    // executable is called, so that the desktop entry's StartupWMClass
    // matches the windows.
    g_set_prgname(context->package_name.c_str());
    g_set_application_name(context->product_name.c_str());
    choose_window_system();
    const bool gtk_gl_skipped = skip_gtk_gl();
    // Before GTK and WebKit log anything.
    if (gtk_gl_skipped) drop_gl_off_notice();
    const std::string id(context->identifier);
    GtkApplication* app = gtk_application_new(id.c_str(), G_APPLICATION_HANDLES_OPEN);
    if (!app) {
        std::fputs("error while building Tolvarin\n", stderr);
        return kStartupFailure;
    }
    timing.mark("context built");
    auto program = std::make_unique<Program>(*context, std::vector<std::string>(argv, argv + argc), timing);
    program->gtk_gl_skipped = gtk_gl_skipped;
    g_signal_connect(app, "startup", G_CALLBACK(on_startup), program.get());
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), program.get());
    g_signal_connect(app, "open", G_CALLBACK(on_open), program.get());
    g_signal_connect(app, "shutdown", G_CALLBACK(on_shutdown), program.get());
    const GActionEntry actions[] = {
        {shortcut::kToggleRecordingOption.data(), on_toggle_recording, nullptr, nullptr, nullptr, {}},
        {shortcut::kScreenshotOption.data(), on_screenshot, nullptr, nullptr, nullptr, {}},
    };
    g_action_map_add_action_entries(G_ACTION_MAP(app), actions, G_N_ELEMENTS(actions), program.get());
    g_application_add_main_option(G_APPLICATION(app), shortcut::kToggleRecordingOption.data(), 0,
                                  G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                  "Start or stop a recording in the running Tolvarin", nullptr);
    g_application_add_main_option(G_APPLICATION(app), shortcut::kScreenshotOption.data(), 0,
                                  G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                  "Take a screenshot into the running recording", nullptr);
    g_signal_connect(app, "handle-local-options", G_CALLBACK(on_local_options), nullptr);

    g_unix_signal_add(SIGTERM, on_quit_signal, program.get());
    g_unix_signal_add(SIGINT, on_quit_signal, program.get());
    const int status = g_application_run(G_APPLICATION(app), argc, argv);
    const std::shared_ptr<JoinedSpawner> jobs = program->desktop.pipeline_jobs;
    const std::shared_ptr<process::LiveChildren> children = program->desktop.pipeline_children;
    program.reset();
    g_object_unref(app);
    // A pipeline job that still runs once the desktop is gone would run
    // beside the exit handlers of the libraries it is inside: the program
    // leaves without them. The job's recording reads as interrupted at the
    // next start, where the user retries it.
    if (jobs) {
        if (const auto left = jobs->close_and_wait(std::chrono::milliseconds(0)); !left.empty())
            end_leaving_work_running(left, status, [children] {
                if (children) children->end_all();
            });
    }
    return status;
}

}  // namespace tolvarin::shell
