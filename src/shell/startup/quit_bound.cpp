/*
 * A one-shot GLib timeout, armed by the first ask, calls the loop's end unless disarmed earlier.
 */
#include "shell/startup/quit_bound.h"

namespace tolvarin::shell {

void QuitBound::asked() {
    if (asked_at_) return;
    asked_at_ = std::chrono::steady_clock::now();
    timer_ = g_timeout_add(static_cast<guint>(bound_.count()), reached, this);
}

void QuitBound::disarm() {
    if (timer_) g_source_remove(timer_);
    timer_ = 0;
}

std::chrono::steady_clock::time_point QuitBound::deadline() const {
    return asked_at_.value_or(std::chrono::steady_clock::now()) + bound_;
}

gboolean QuitBound::reached(gpointer self) {
    auto& bound = *static_cast<QuitBound*>(self);
    // Cleared because G_SOURCE_REMOVE destroys this source; a later disarm would otherwise remove
    // an id that is gone.
    bound.timer_ = 0;
    if (bound.end_loop_) bound.end_loop_();
    return G_SOURCE_REMOVE;
}

}  // namespace tolvarin::shell
