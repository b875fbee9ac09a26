#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <optional>

namespace tolvarin::shell {

// The bound of the program's end, counted from the moment Quit is asked.
// Quit stops a running recording before the main loop ends, and that stop
// may wait on a sound server or a library folder that stopped answering:
// the loop still ends at the bound, and the end then finds the stop among
// the parts it waits for and names it. Main thread only.
class QuitBound {
public:
    // `end_loop` ends the main loop; it runs on the main loop at the bound.
    QuitBound(std::chrono::milliseconds bound, std::function<void()> end_loop)
        : bound_(bound), end_loop_(std::move(end_loop)) {}
    ~QuitBound() { disarm(); }
    QuitBound(const QuitBound&) = delete;
    QuitBound& operator=(const QuitBound&) = delete;

    // Quit was asked: the count begins with the first ask.
    void asked();
    // The loop has ended: the timer goes, the deadline stays.
    void disarm();
    // When the end must be over: counted from Quit when it was asked, else
    // from now (an end that passed by Quit, such as an update's restart).
    std::chrono::steady_clock::time_point deadline() const;

private:
    static gboolean reached(gpointer self);

    std::chrono::milliseconds bound_;
    std::function<void()> end_loop_;
    std::optional<std::chrono::steady_clock::time_point> asked_at_;
    guint timer_ = 0;
};

}  // namespace tolvarin::shell
