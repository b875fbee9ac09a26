#pragma once

#include <pulse/context.h>
#include <pulse/thread-mainloop.h>

#include <functional>
#include <memory>

namespace tolvarin::audio::pulse {

// A PulseAudio threaded main loop with one context on the default server.
// Every call into the context, its operations and its streams needs the
// loop's lock; callbacks run on the loop's thread with the lock held.
class PulseLoop {
public:
    // Holds the loop's lock for a scope. The lock is recursive. On the
    // loop's own thread, whose callbacks run with the lock held and which
    // may not take it again, it does nothing.
    class Lock {
    public:
        explicit Lock(PulseLoop& loop)
            : loop_(loop), taken_(!pa_threaded_mainloop_in_thread(loop.mainloop_)) {
            if (taken_) pa_threaded_mainloop_lock(loop_.mainloop_);
        }
        ~Lock() {
            if (taken_) pa_threaded_mainloop_unlock(loop_.mainloop_);
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        PulseLoop& loop_;
        bool taken_;
    };

    // Starts the loop's thread and begins connecting; never waits. Nothing
    // when the loop or the context cannot be created.
    static std::unique_ptr<PulseLoop> start(const char* client_name);

    // Disconnects the context and ends the loop's thread. Must not run on
    // the loop's thread.
    ~PulseLoop();
    PulseLoop(const PulseLoop&) = delete;
    PulseLoop& operator=(const PulseLoop&) = delete;

    // With the lock held.
    pa_context* context() const { return context_; }
    pa_mainloop_api* api() const { return pa_threaded_mainloop_get_api(mainloop_); }
    pa_context_state_t state() const { return pa_context_get_state(context_); }
    // The server's error code for the last failure (never 0).
    int error() const;
    // Sleeps until some callback signals the loop. Lock held.
    void wait() { pa_threaded_mainloop_wait(mainloop_); }
    // Wakes the threads in wait(). Lock held.
    void signal() { pa_threaded_mainloop_signal(mainloop_, 0); }

    // Waits, without a time limit, for the connection to become ready or
    // fail; 0 when ready, else the error code. Lock held.
    int wait_connected();

    // Set when connecting failed at once; no state change follows then.
    int connect_error() const { return connect_error_; }

    // Called on the loop's thread at every change of the context's state,
    // after the waiters are signalled. Lock held when setting it.
    void on_state_change(std::function<void()> observer) { observer_ = std::move(observer); }

private:
    PulseLoop() = default;
    static void state_callback(pa_context* context, void* self);

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    bool running_ = false;
    // Set when the connection was refused before the loop ran, in which case
    // no state change may ever come.
    int connect_error_ = 0;
    std::function<void()> observer_;
};

constexpr bool is_final(pa_context_state_t state) {
    return state == PA_CONTEXT_READY || state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

}  // namespace tolvarin::audio::pulse
