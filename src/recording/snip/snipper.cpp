/*
 * Keeps the current session's number, path and sender together under one lock, while the receiver
 * goes to the capture that called begin. Replacing or clearing the sender closes the channel,
 * which ends a wait still running on it.
 */
#include "recording/snip/snipper.h"

#include <limits>
#include <utility>

namespace tolvarin::snip {

std::uint32_t next_session_number(std::uint32_t last) {
    if (last == std::numeric_limits<std::uint32_t>::max()) return 1;
    return last + 1;
}

Snipper::Snipper(std::uint32_t last_session) {
    state_.with_locked([&](State& s) { s.counter = last_session; });
}

Begun Snipper::begin(std::filesystem::path frozen) {
    auto [sender, receiver] = channel::unbounded<Msg>();
    // The old sender leaves the lock with this and is dropped outside it.
    std::optional<channel::Sender<Msg>> previous;
    const std::uint32_t id = state_.with_locked([&](State& s) {
        s.counter = next_session_number(s.counter);
        s.id = s.counter;
        s.path = std::move(frozen);
        previous = std::exchange(s.sender, std::move(sender));
        return s.id;
    });
    return Begun{.id = id, .messages = std::move(receiver)};
}

std::optional<SnipSession> Snipper::session() const {
    return state_.with_locked([](const State& s) -> std::optional<SnipSession> {
        // The path alone tells whether a session exists; the number stays behind after end.
        if (!s.path) return std::nullopt;
        return SnipSession{.id = s.id, .path = *s.path};
    });
}

void Snipper::send(Msg msg) {
    state_.with_locked([&](State& s) {
        if (s.sender) (void)s.sender->try_send(std::move(msg));
    });
}

void Snipper::end(std::uint32_t id) {
    std::optional<channel::Sender<Msg>> ended;
    state_.with_locked([&](State& s) {
        // An overtaken capture must not clear its successor: once begin has given out 8, end(7)
        // changes nothing.
        if (!s.path || s.id != id) return;
        s.path.reset();
        // Moved out so that the sender is destroyed after the lock is released.
        ended = std::exchange(s.sender, std::nullopt);
    });
}

}  // namespace tolvarin::snip
