#pragma once

#include <gio/gio.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

#include "app/joined_spawner.h"
#include "core/sync/mutex_protected.h"

namespace tolvarin::shortcut {

// Where the desktop's settings (GSettings, which most desktops keep in
// dconf) are read and written: on a thread of ours, one piece of work after
// another in the order it was posted, never on the caller's. A write
// returns at once, as dconf's own thread sends it to dconf's service; only
// the end waits for that service's answer, and only for a while: the
// service may still be starting, busy or frozen.
class GSettingsWorker {
public:
    // A piece of work, given the settings' back-end to use (for
    // g_settings_new_full).
    using Work = std::move_only_function<void(GSettingsBackend* backend)>;

    GSettingsWorker() = default;
    GSettingsWorker(const GSettingsWorker&) = delete;
    GSettingsWorker& operator=(const GSettingsWorker&) = delete;

    // Runs `work` after everything posted before it. False once finish has
    // begun or when no thread can be had: `work` is then destroyed unrun.
    bool post(Work work);

    // Refuses later work, lets what was posted run, then waits for the
    // settings' service to take every write made here, so that what the
    // program let go of last is in the database when the process goes. True
    // when all of it was done by `deadline`; otherwise the thread goes on
    // unwaited: the writes it waits for were sent already, and the service
    // applies them once it answers again.
    bool finish(std::chrono::steady_clock::time_point deadline);

private:
    struct Queue {
        Queue() = default;
        Queue(const Queue&) = delete;
        Queue& operator=(const Queue&) = delete;
        ~Queue();

        std::deque<Work> work;
        // A thread takes the work in turn; posts meanwhile only queue.
        bool draining = false;
        bool finishing = false;
        // Whether any work came, which the end then waits for.
        bool used = false;
        // Made by the first piece of work, on the worker's thread; only
        // that thread uses it.
        GSettingsBackend* backend = nullptr;
    };
    using SharedQueue = std::shared_ptr<sync::MutexProtected<Queue>>;

    static void drain(const SharedQueue& queue);
    // Under the queue's lock, so that finish either finds the thread that
    // takes the work counted or refuses the post: starts that thread unless
    // one runs. On a refusal the work waiting goes into `dropped`, to be
    // destroyed once the lock is let go.
    bool keep_draining(Queue& queue, std::deque<Work>& dropped);

    // The threads hold the queue, not this object, which may go before
    // one left running at the end.
    SharedQueue queue_ = std::make_shared<sync::MutexProtected<Queue>>();
    JoinedSpawner threads_{"desktop settings"};
};

}  // namespace tolvarin::shortcut
