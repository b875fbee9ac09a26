#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/log/logger.h"
#include "ipc/commands/worker_pool.h"
#include "shell/gtk/call_arguments.h"
#include "shell/gtk/main_loop.h"

namespace tolvarin::shell {

// The pages' calls, each handed on once its arguments are read, in the order
// the calls came. Small arguments are read and parsed at once; large ones
// (a document on its way to the clipboard) are read from their stream
// without blocking the main loop and parsed on a reader thread of their
// own, so the windows keep drawing, and the calls after them wait their
// turn. A refused call is handed on with its refusal, and the log says why.
// Main thread only; the reader thread touches nothing of the main thread's.
class OrderedCalls : public std::enable_shared_from_this<OrderedCalls> {
public:
    using Then = std::move_only_function<void(CallArguments arguments)>;

    static std::shared_ptr<OrderedCalls> create(MainLoop loop, std::shared_ptr<logging::Logger> log);

    // Reads the arguments of `command` from `body` (taken over; null: the
    // call has none) and calls `then` with them after every earlier call's.
    void add(std::string command, std::string window, GInputStream* body, Then then);

    // Calls whose arguments are still being read or parsed, or that wait
    // behind one that is.
    std::size_t waiting() const { return calls_.size(); }

private:
    struct Call {
        std::uint64_t id;
        std::string command;
        std::string window;
        Then then;
        std::optional<CallArguments> arguments;
    };
    struct Read;

    OrderedCalls(MainLoop loop, std::shared_ptr<logging::Logger> log);

    static void on_read(GObject* source, GAsyncResult* result, gpointer data);
    void read_more(std::unique_ptr<Read> read);
    void parse_off_loop(std::uint64_t id, std::string command, std::vector<std::string> parts, std::size_t size);
    void settle(std::uint64_t id, CallArguments arguments);
    void hand_on();

    MainLoop loop_;
    std::shared_ptr<logging::Logger> log_;
    std::deque<Call> calls_;
    std::uint64_t next_id_ = 0;
    // Last: its destructor waits for a parse under way, whose answer then
    // finds this object gone and is dropped.
    ipc::WorkerPool reader_{ipc::WorkerPool::Config{.min = 0, .max = 1}};
};

}  // namespace tolvarin::shell
