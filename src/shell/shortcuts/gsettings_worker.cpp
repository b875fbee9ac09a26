#include "shell/shortcuts/gsettings_worker.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

namespace tolvarin::shortcut {

namespace {

// The back-end the worker writes through. dconf's sends each change to its
// service, and its sync waits for every answer; GApplication syncs the
// process's shared back-end on the main thread as its run ends, and would
// wait there for ours on a service that does not answer. So ours is a
// second dconf back-end, whose changes that sync never waits for. Other
// back-ends (memory, a key file) answer at once and are shared.
GSettingsBackend* own_backend() {
    GSettingsBackend* shared = g_settings_backend_get_default();
    if (g_strcmp0(G_OBJECT_TYPE_NAME(shared), "DConfSettingsBackend") != 0) return shared;
    auto* own = G_SETTINGS_BACKEND(g_object_new(G_OBJECT_TYPE(shared), nullptr));
    g_object_unref(shared);
    return own;
}

void sync_backend(GSettingsBackend* backend) {
    if (GSettingsBackendClass* kind = G_SETTINGS_BACKEND_GET_CLASS(backend); kind->sync) kind->sync(backend);
}

}  // namespace

GSettingsWorker::Queue::~Queue() {
    if (backend) g_object_unref(backend);
}

bool GSettingsWorker::post(Work work) {
    std::deque<Work> dropped;
    return queue_->with_locked([&](Queue& queue) {
        if (queue.finishing) return false;
        queue.work.push_back(std::move(work));
        queue.used = true;
        return keep_draining(queue, dropped);
    });
}

bool GSettingsWorker::finish(std::chrono::steady_clock::time_point deadline) {
    std::deque<Work> dropped;
    const bool queued = queue_->with_locked([&](Queue& queue) {
        queue.finishing = true;
        if (!queue.used) return true;
        queue.work.push_back(sync_backend);
        return keep_draining(queue, dropped);
    });
    const auto remaining =
        std::max(std::chrono::steady_clock::duration::zero(), deadline - std::chrono::steady_clock::now());
    const bool ended = threads_.close_and_wait(std::chrono::ceil<std::chrono::milliseconds>(remaining)).empty();
    return queued && ended;
}

bool GSettingsWorker::keep_draining(Queue& queue, std::deque<Work>& dropped) {
    if (queue.draining) return true;
    if (threads_.spawn([shared = queue_] { drain(shared); })) {
        queue.draining = true;
        return true;
    }
    std::fputs("desktop settings: no thread for the changes; they are dropped\n", stderr);
    dropped = std::exchange(queue.work, {});
    return false;
}

void GSettingsWorker::drain(const SharedQueue& queue) {
    for (;;) {
        struct Next {
            Work work;
            GSettingsBackend* backend;
        };
        Next next = queue->with_locked([](Queue& q) -> Next {
            if (q.work.empty()) {
                q.draining = false;
                return {};
            }
            Work work = std::move(q.work.front());
            q.work.pop_front();
            return {std::move(work), q.backend};
        });
        if (!next.work) return;
        // A change that fails leaves the others to run.
        try {
            if (!next.backend) {
                // Only this thread makes or uses it: posts meanwhile only
                // queue.
                next.backend = own_backend();
                queue->with_locked([&](Queue& q) {
                    q.backend = next.backend;
                    return 0;
                });
            }
            next.work(next.backend);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "desktop settings: %s\n", e.what());
        } catch (...) {
            std::fputs("desktop settings: a change failed\n", stderr);
        }
    }
}

}  // namespace tolvarin::shortcut
