/*
 * Sets up and tears down a PulseAudio connection served by its own thread. Context state changes
 * arrive in state_callback, whose signal wakes wait_connected to look at the state again.
 */
#include "audio/pulse/pulse_loop.h"

#include <pulse/error.h>

namespace tolvarin::audio::pulse {

std::unique_ptr<PulseLoop> PulseLoop::start(const char* client_name) {
    std::unique_ptr<PulseLoop> loop(new PulseLoop());
    loop->mainloop_ = pa_threaded_mainloop_new();
    if (!loop->mainloop_) return nullptr;
    loop->context_ = pa_context_new(pa_threaded_mainloop_get_api(loop->mainloop_), client_name);
    if (!loop->context_) return nullptr;
    pa_context_set_state_callback(loop->context_, &PulseLoop::state_callback, loop.get());
    if (pa_context_connect(loop->context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
        loop->connect_error_ = loop->error();
    }
    // The thread starts last, so the setup above needs no lock and the callback is in place before
    // any state change.
    if (pa_threaded_mainloop_start(loop->mainloop_) < 0) return nullptr;
    loop->running_ = true;
    return loop;
}

// The context goes first, under the lock and with its callback removed, so disconnecting does not
// reach the observer. The lock is released before the stop, which waits for the thread to finish.
PulseLoop::~PulseLoop() {
    if (context_) {
        {
            Lock lock(*this);
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        context_ = nullptr;
    }
    if (mainloop_) {
        if (running_) pa_threaded_mainloop_stop(mainloop_);
        pa_threaded_mainloop_free(mainloop_);
    }
}

int PulseLoop::error() const {
    const int code = pa_context_errno(context_);
    // Replacing PA_OK keeps a failed wait_connected from returning 0, its value for success.
    return code != PA_OK ? code : PA_ERR_UNKNOWN;
}

int PulseLoop::wait_connected() {
    if (connect_error_ != 0) return connect_error_;
    while (!is_final(state())) wait();
    return state() == PA_CONTEXT_READY ? 0 : error();
}

void PulseLoop::state_callback(pa_context*, void* self) {
    auto* loop = static_cast<PulseLoop*>(self);
    loop->signal();
    if (loop->observer_) loop->observer_();
}

}  // namespace tolvarin::audio::pulse
