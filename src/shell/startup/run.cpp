#include "shell/startup/run.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "shell/startup/context_thread.h"
#include "shell/startup/desktop.h"

namespace tolvarin::shell {

namespace {

constexpr int kStartupFailure = 101;

struct Program {
    Program(const AppContext& context, std::vector<std::string> args, std::chrono::steady_clock::time_point started)
        : desktop(context, std::move(args)), started(started) {}
    Desktop desktop;
    bool first_activation = true;
    const std::chrono::steady_clock::time_point started;
};

// With TOLVARIN_STARTUP_TIMING set, one line on standard error once the main
// loop first has nothing to do after the setup step: the start-up time
// without the web process, which starts and loads the pages on its own.
gboolean report_idle(gpointer data) {
    const auto& program = *static_cast<Program*>(data);
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - program.started);
    std::fprintf(stderr, "startup: main loop idle after %.1f ms\n", elapsed.count());
    return G_SOURCE_REMOVE;
}

[[noreturn]] void startup_failed(const std::string& text) {
    std::fprintf(stderr, "Tolvarin could not start: %s\n", text.c_str());
    std::exit(kStartupFailure);
}

void on_startup(GApplication* app, gpointer data) {
    auto& program = *static_cast<Program*>(data);
    // A program of the menu bar: it stays without a visible window.
    g_application_hold(app);
    auto ready = program.desktop.setup(GTK_APPLICATION(app));
    if (!ready) startup_failed(ready.error().message());
    if (const char* timing = std::getenv("TOLVARIN_STARTUP_TIMING"); timing && *timing)
        g_idle_add_full(G_PRIORITY_LOW, report_idle, &program, nullptr);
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

}  // namespace

int run(int argc, char** argv, const AssetTable& assets) {
    const auto started = std::chrono::steady_clock::now();
    auto context = build_context_on_thread(assets);
    if (!context) {
        std::fprintf(stderr, "the generated context failed during creation: %s\n", context.error().message().c_str());
        return kStartupFailure;
    }

    const std::string id(context->identifier);
    GtkApplication* app = gtk_application_new(id.c_str(), G_APPLICATION_HANDLES_OPEN);
    if (!app) {
        std::fputs("error while building Tolvarin\n", stderr);
        return kStartupFailure;
    }
    auto program = std::make_unique<Program>(*context, std::vector<std::string>(argv, argv + argc), started);
    g_signal_connect(app, "startup", G_CALLBACK(on_startup), program.get());
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), program.get());
    g_signal_connect(app, "open", G_CALLBACK(on_open), program.get());
    g_signal_connect(app, "shutdown", G_CALLBACK(on_shutdown), program.get());

    g_unix_signal_add(SIGTERM, on_quit_signal, program.get());
    g_unix_signal_add(SIGINT, on_quit_signal, program.get());
    const int status = g_application_run(G_APPLICATION(app), argc, argv);
    program.reset();
    g_object_unref(app);
    return status;
}

}  // namespace tolvarin::shell
