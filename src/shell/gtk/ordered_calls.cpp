#include "shell/gtk/ordered_calls.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace tolvarin::shell {

namespace {

// A large call's arguments are read into parts of this size, each filled
// before the next is begun: the parts are joined on the reader thread, so
// the main loop never moves what it has read so far to make room for more,
// and a stream that hands out a few kilobytes at a time leaves no part
// mostly empty.
constexpr std::size_t kReadPart = 1024 * 1024;

struct StreamUnref {
    void operator()(GInputStream* stream) const { g_object_unref(stream); }
};
using OwnedStream = std::unique_ptr<GInputStream, StreamUnref>;

}  // namespace

// One call's arguments on their way in: the stream is read into parts until
// it ends, or until it shows the arguments larger than they may be.
struct OrderedCalls::Read {
    std::weak_ptr<OrderedCalls> owner;
    std::uint64_t id;
    std::string window;
    std::string command;
    OwnedStream stream;
    std::size_t cap;
    // Past its first kArgumentsReadAtOnce bytes: read into parts of
    // kReadPart, parsed off the loop.
    bool large = false;
    std::vector<std::string> parts{};
    std::size_t filled = 0;  // of the last part
    std::size_t size = 0;
};

std::shared_ptr<OrderedCalls> OrderedCalls::create(MainLoop loop, std::shared_ptr<logging::Logger> log, CallGate gate) {
    return std::shared_ptr<OrderedCalls>(new OrderedCalls(std::move(loop), std::move(log), std::move(gate)));
}

OrderedCalls::OrderedCalls(MainLoop loop, std::shared_ptr<logging::Logger> log, CallGate gate)
    : loop_(std::move(loop)), log_(std::move(log)), gate_(std::move(gate)) {}

OrderedCalls::~OrderedCalls() = default;

std::size_t OrderedCalls::waiting() const {
    std::size_t count = 0;
    for (const auto& [window, calls] : windows_) count += calls.size();
    return count;
}

void OrderedCalls::add(CallHead head, GInputStream* body, Then then) {
    OwnedStream stream(body);
    const std::uint64_t id = next_id_++;
    windows_[head.window].push_back(Call{id, head.command, std::move(then), std::nullopt});
    if (gate_) {
        if (std::optional<std::string> refused = gate_(head))
            return settle(head.window, id, std::unexpected(not_permitted(std::move(*refused))));
    }
    if (!stream) return settle(head.window, id, json::Json::object());
    const std::size_t cap = argument_cap(head.command);
    read_next(std::unique_ptr<Read>(
        new Read{weak_from_this(), id, std::move(head.window), std::move(head.command), std::move(stream), cap}));
}

void OrderedCalls::read_next(std::unique_ptr<Read> read) {
    // Until a call shows itself large, its read goes no further than the
    // first byte past what is parsed at once; after that, to the first byte
    // past its cap, which is all it takes to refuse it.
    const std::size_t limit = std::min(read->cap, read->large ? read->cap : kArgumentsReadAtOnce) + 1;
    if (read->parts.empty() || read->filled == read->parts.back().size()) {
        read->parts.emplace_back(read->large ? kReadPart : kArgumentsReadAtOnce + 1, '\0');
        read->filled = 0;
    }
    std::string& part = read->parts.back();
    const std::size_t want = std::min(part.size() - read->filled, limit - read->size);
    char* into = part.data() + read->filled;
    GInputStream* stream = read->stream.get();
    g_input_stream_read_async(stream, into, want, G_PRIORITY_DEFAULT, nullptr, &OrderedCalls::on_read,
                              read.release());
}

void OrderedCalls::on_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Read> read(static_cast<Read*>(data));
    GError* error = nullptr;
    const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    auto self = read->owner.lock();
    if (!self) {
        g_clear_error(&error);
        return;
    }
    if (got < 0) {
        CallRefusal refusal = unreadable(error ? error->message : "unknown error");
        g_clear_error(&error);
        return self->settle(read->window, read->id, std::unexpected(std::move(refusal)));
    }
    self->took(std::move(read), static_cast<std::size_t>(got));
}

void OrderedCalls::took(std::unique_ptr<Read> read, std::size_t got) {
    read->filled += got;
    read->size += got;
    if (got == 0) return read_whole(std::move(read));
    if (read->size > read->cap) return settle(read->window, read->id, std::unexpected(too_large(read->cap)));
    if (!read->large && read->size > kArgumentsReadAtOnce) return become_large(std::move(read));
    read_next(std::move(read));
}

void OrderedCalls::become_large(std::unique_ptr<Read> read) {
    read->large = true;
    if (large_) {
        large_waiting_.push_back(std::move(read));
        return;
    }
    large_ = read->id;
    read_next(std::move(read));
}

void OrderedCalls::start_waiting_large() {
    if (large_ || large_waiting_.empty()) return;
    std::unique_ptr<Read> read = std::move(large_waiting_.front());
    large_waiting_.pop_front();
    large_ = read->id;
    read_next(std::move(read));
}

void OrderedCalls::read_whole(std::unique_ptr<Read> read) {
    read->parts.back().resize(read->filled);
    if (read->large) return parse_off_loop(std::move(read));
    // A small call's arguments are its one part, parsed here and now: that
    // takes well under a millisecond.
    settle(read->window, read->id, parse_arguments(read->command, read->parts.back()));
}

void OrderedCalls::parse_off_loop(std::unique_ptr<Read> read) {
    // The stream goes here, on the main loop, with the read; the parts go
    // to the reader thread.
    const bool posted = reader_.post([owner = weak_from_this(), loop = loop_, id = read->id, window = read->window,
                                      command = read->command, parts = std::move(read->parts),
                                      size = read->size]() mutable {
        CallArguments arguments = std::unexpected(unreadable("the reader thread failed"));
        try {
            std::string body;
            body.reserve(size);
            for (std::string& part : parts) {
                body += part;
                std::string().swap(part);
            }
            arguments = parse_arguments(command, body);
        } catch (const std::exception& e) {
            arguments = std::unexpected(unreadable(e.what()));
        } catch (...) {
        }
        (void)loop.post([owner = std::move(owner), window = std::move(window), id,
                         arguments = std::move(arguments)]() mutable {
            if (auto self = owner.lock()) self->settle(window, id, std::move(arguments));
        });
    });
    if (!posted) settle(read->window, read->id, std::unexpected(unreadable("no reader thread could be started")));
}

void OrderedCalls::settle(const std::string& window, std::uint64_t id, CallArguments arguments) {
    // The large call's parts are gone by now: the next large one may read.
    if (large_ == id) {
        large_.reset();
        start_waiting_large();
    }
    auto calls = windows_.find(window);
    if (calls == windows_.end()) return;
    for (Call& call : calls->second) {
        if (call.id != id) continue;
        if (!arguments && log_ && !arguments.error().why.empty())
            log_->line(refusal_line(call.command, window, arguments.error()));
        call.arguments = std::move(arguments);
        break;
    }
    hand_on(window);
}

void OrderedCalls::hand_on(const std::string& window) {
    // Each call leaves the queue before it is handed on, and the queue is
    // looked up afresh for the next: one that spins the main loop, letting a
    // later call settle and be handed on inside it, still went first.
    for (;;) {
        auto calls = windows_.find(window);
        if (calls == windows_.end()) return;
        if (calls->second.empty()) {
            windows_.erase(calls);
            return;
        }
        if (!calls->second.front().arguments) return;
        Call call = std::move(calls->second.front());
        calls->second.pop_front();
        call.then(std::move(*call.arguments));
    }
}

}  // namespace tolvarin::shell
