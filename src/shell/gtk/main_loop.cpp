#include "shell/gtk/main_loop.h"

#include <glib.h>

#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
#define TOLVARIN_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVARIN_LEAK_CHECKED 1
#endif
#endif
#ifdef TOLVARIN_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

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

// The last reference to an object that may not end on this thread, kept
// until the process ends.
void leave_to_process_end(std::shared_ptr<void>* held) {
#ifdef TOLVARIN_LEAK_CHECKED
    __lsan_ignore_object(held);
#else
    (void)held;
#endif
}

}  // namespace

MainLoop::MainLoop() : open_(std::make_shared<std::atomic<bool>>(true)), thread_(std::this_thread::get_id()) {}

Result<void> MainLoop::post(std::move_only_function<void()> job) const {
    if (!open_->load()) return fail(AppError::io("the event loop is gone"));
    // An idle source of the default context: it runs after what the loop
    // has in hand, and never inside the caller even on the main thread.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new Posted{std::move(job), open_}, drop_posted);
    return {};
}

void MainLoop::close() { open_->store(false); }

void MainLoop::release(std::shared_ptr<void> object) const {
    if (!object || on_loop_thread()) return;
    if (open_->load()) {
        // The job holds the reference: run or dropped unrun (the loop
        // closed meanwhile), it lets go on the main thread.
        g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new Posted{[held = std::move(object)] {}, open_},
                        drop_posted);
        return;
    }
    leave_to_process_end(new std::shared_ptr<void>(std::move(object)));
}

}  // namespace tolvarin::shell
