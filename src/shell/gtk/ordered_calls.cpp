#include "shell/gtk/ordered_calls.h"

#include <exception>
#include <utility>
#include <vector>

namespace tolvarin::shell {

namespace {

// A read of the stream asks for this much at a time, into a part of its
// own: the parts are joined on the reader thread, so the main loop never
// moves what it has read so far to make room for more.
constexpr gsize kReadPart = 1024 * 1024;

struct StreamUnref {
    void operator()(GInputStream* stream) const { g_object_unref(stream); }
};
using OwnedStream = std::unique_ptr<GInputStream, StreamUnref>;

}  // namespace

// One large call's arguments on their way in: the stream is read into
// parts until it ends.
struct OrderedCalls::Read {
    std::weak_ptr<OrderedCalls> owner;
    std::uint64_t id;
    std::string command;
    OwnedStream stream;
    std::size_t cap;
    std::vector<std::string> parts;
    std::size_t size = 0;
};

std::shared_ptr<OrderedCalls> OrderedCalls::create(MainLoop loop, std::shared_ptr<logging::Logger> log) {
    return std::shared_ptr<OrderedCalls>(new OrderedCalls(std::move(loop), std::move(log)));
}

OrderedCalls::OrderedCalls(MainLoop loop, std::shared_ptr<logging::Logger> log)
    : loop_(std::move(loop)), log_(std::move(log)) {}

void OrderedCalls::add(std::string command, std::string window, GInputStream* body, Then then) {
    OwnedStream stream(body);
    const std::uint64_t id = next_id_++;
    const std::size_t cap = argument_cap(command);
    calls_.push_back(Call{id, command, std::move(window), std::move(then), std::nullopt});
    if (!stream) return settle(id, json::Json::object());

    // Most calls are small: one read finds their end, and they are parsed
    // here and now.
    std::string head(kArgumentsReadAtOnce + 1, '\0');
    gsize got = 0;
    GError* error = nullptr;
    if (!g_input_stream_read_all(stream.get(), head.data(), head.size(), &got, nullptr, &error)) {
        CallRefusal refusal = unreadable(error ? error->message : "unknown error");
        g_clear_error(&error);
        return settle(id, std::unexpected(std::move(refusal)));
    }
    head.resize(got);
    if (got <= kArgumentsReadAtOnce) return settle(id, parse_arguments(command, head));
    if (got > cap) return settle(id, std::unexpected(too_large(cap)));
    auto read = std::unique_ptr<Read>(new Read{weak_from_this(), id, std::move(command), std::move(stream), cap});
    read->size = head.size();
    read->parts.push_back(std::move(head));
    read_more(std::move(read));
}

void OrderedCalls::read_more(std::unique_ptr<Read> read) {
    std::string& part = read->parts.emplace_back(kReadPart, '\0');
    GInputStream* stream = read->stream.get();
    g_input_stream_read_async(stream, part.data(), part.size(), G_PRIORITY_DEFAULT, nullptr, &OrderedCalls::on_read,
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
        return self->settle(read->id, std::unexpected(std::move(refusal)));
    }
    read->parts.back().resize(static_cast<std::size_t>(got));
    read->size += static_cast<std::size_t>(got);
    if (read->size > read->cap) return self->settle(read->id, std::unexpected(too_large(read->cap)));
    if (got > 0) return self->read_more(std::move(read));
    // The whole of it: the stream goes here, on the main loop, with the read.
    self->parse_off_loop(read->id, std::move(read->command), std::move(read->parts), read->size);
}

void OrderedCalls::parse_off_loop(std::uint64_t id, std::string command, std::vector<std::string> parts,
                                  std::size_t size) {
    const bool posted = reader_.post([owner = weak_from_this(), loop = loop_, id, command = std::move(command),
                                      parts = std::move(parts), size]() mutable {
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
        (void)loop.post([owner = std::move(owner), id, arguments = std::move(arguments)]() mutable {
            if (auto self = owner.lock()) self->settle(id, std::move(arguments));
        });
    });
    if (!posted) settle(id, std::unexpected(unreadable("no reader thread could be started")));
}

void OrderedCalls::settle(std::uint64_t id, CallArguments arguments) {
    for (Call& call : calls_) {
        if (call.id != id) continue;
        if (!arguments && log_) log_->line(refusal_line(call.command, call.window, arguments.error()));
        call.arguments = std::move(arguments);
        break;
    }
    hand_on();
}

void OrderedCalls::hand_on() {
    // Each call leaves the queue before it is handed on: one that spins the
    // main loop, letting a later call settle and be handed on inside it,
    // still went first.
    while (!calls_.empty() && calls_.front().arguments) {
        Call call = std::move(calls_.front());
        calls_.pop_front();
        call.then(std::move(*call.arguments));
    }
}

}  // namespace tolvarin::shell
