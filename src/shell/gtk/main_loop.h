#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "core/error/result.h"

namespace tolvarin::shell {

// The main loop's queue for other threads: a job posted here runs on the
// main thread, in posting order, and the poster never waits for it.
class MainLoop {
public:
    // On the thread that runs the loop: the main thread.
    MainLoop();
    // An error with the shell's text once the loop has ended.
    Result<void> post(std::move_only_function<void()> job) const;
    // From here on posts are refused; jobs still queued are dropped.
    void close();
    // True on the thread that made the loop.
    bool on_loop_thread() const { return std::this_thread::get_id() == thread_; }
    // Lets go of `object` on the main thread: at once when called there,
    // else by a job posted to the loop. Once the loop has ended, an object
    // let go of on another thread is left to the process's end: the main
    // thread may be taking the toolkit down beside it, and the process is
    // ending anyway.
    void release(std::shared_ptr<void> object) const;

private:
    std::shared_ptr<std::atomic<bool>> open_;
    std::thread::id thread_;
};

// Shared ownership of an object of the main thread, one whose end touches
// the display, the session bus or the toolkit: whichever thread lets go of
// it last, it ends on the main thread (MainLoop::release). Weak references
// taken from the answer keep the object as they would otherwise.
template <class T>
std::shared_ptr<T> main_thread_owned(const MainLoop& loop, std::shared_ptr<T> object) {
    if (!object) return object;
    T* raw = object.get();
    return std::shared_ptr<T>(raw, [loop, held = std::move(object)](T*) mutable { loop.release(std::move(held)); });
}

}  // namespace tolvarin::shell
