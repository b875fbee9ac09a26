#include "shell/gtk/main_loop.h"

#include <glib.h>

#include <cstdio>

namespace tolvarin::shell {

namespace {

struct Posted {
    std::move_only_function<void()> job;
    std::shared_ptr<std::atomic<bool>> open;
};

gboolean run_posted(gpointer data) {
    auto* posted = static_cast<Posted*>(data);
    if (posted->open->load()) {
        try {
            posted->job();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "main loop job failed: %s\n", e.what());
        } catch (...) {
            std::fputs("main loop job failed\n", stderr);
        }
    }
    return G_SOURCE_REMOVE;
}

void drop_posted(gpointer data) { delete static_cast<Posted*>(data); }

}  // namespace

MainLoop::MainLoop() : open_(std::make_shared<std::atomic<bool>>(true)) {}

Result<void> MainLoop::post(std::move_only_function<void()> job) const {
    if (!open_->load()) return fail(AppError::io("the event loop is gone"));
    // An idle source of the default context: it runs after what the loop
    // has in hand, and never inside the caller even on the main thread.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new Posted{std::move(job), open_}, drop_posted);
    return {};
}

void MainLoop::close() { open_->store(false); }

}  // namespace tolvarin::shell
