#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/log/logger.h"
#include "ipc/commands/worker_pool.h"
#include "shell/gtk/call_arguments.h"
#include "shell/gtk/call_gate.h"
#include "shell/gtk/main_loop.h"

namespace tolvarin::shell {

// The pages' calls, each handed on once its arguments are read, in the order
// its window made them. A page awaits its own calls in turn (a listen before
// its unlisten, a copy's rendering before its write), but the windows know
// nothing of each other's, so each window's calls wait only for that
// window's earlier ones.
//
// The gate decides first, from the call's head, and a call it refuses is
// never read. Small arguments are parsed on the main loop as they come;
// large ones (a document on its way to the clipboard) are read without
// blocking the main loop and parsed on a reader thread of their own, one
// large call at a time: a second waits for the first to be parsed before
// its read goes past its first bytes, so that the largest calls of several
// windows never sit in memory together. A refused call is handed on with
// its refusal, and the log says why. Main thread only; the reader thread
// touches nothing of the main thread's.
class OrderedCalls : public std::enable_shared_from_this<OrderedCalls> {
public:
    using Then = std::move_only_function<void(CallArguments arguments)>;

    static std::shared_ptr<OrderedCalls> create(MainLoop loop, std::shared_ptr<logging::Logger> log, CallGate gate);
    ~OrderedCalls();

    // Reads the arguments of the call from `body` (taken over; null: the
    // call has none) and calls `then` with them after every earlier call of
    // the same window.
    void add(CallHead head, GInputStream* body, Then then);

    // Calls whose arguments are still being read or parsed, or that wait
    // behind one of their window that is.
    std::size_t waiting() const;

private:
    struct Call {
        std::uint64_t id;
        std::string command;
        Then then;
        std::optional<CallArguments> arguments;
    };
    struct Read;

    OrderedCalls(MainLoop loop, std::shared_ptr<logging::Logger> log, CallGate gate);

    static void on_read(GObject* source, GAsyncResult* result, gpointer data);
    void read_next(std::unique_ptr<Read> read);
    void took(std::unique_ptr<Read> read, std::size_t got);
    void become_large(std::unique_ptr<Read> read);
    void start_waiting_large();
    void read_whole(std::unique_ptr<Read> read);
    void parse_off_loop(std::unique_ptr<Read> read);
    void settle(const std::string& window, std::uint64_t id, CallArguments arguments);
    void hand_on(const std::string& window);

    MainLoop loop_;
    std::shared_ptr<logging::Logger> log_;
    CallGate gate_;
    // Each window's calls in the order they came; a window without any has
    // no entry.
    std::map<std::string, std::deque<Call>, std::less<>> windows_;
    std::uint64_t next_id_ = 0;
    // The large call whose arguments are being read or parsed, and the large
    // calls that wait to go on with their read, first come first.
    std::optional<std::uint64_t> large_;
    std::deque<std::unique_ptr<Read>> large_waiting_;
    // Last: its destructor waits for a parse under way, whose answer then
    // finds this object gone and is dropped.
    ipc::WorkerPool reader_{ipc::WorkerPool::Config{.min = 0, .max = 1}};
};

}  // namespace tolvarin::shell
