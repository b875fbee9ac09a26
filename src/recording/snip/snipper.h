#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/sync/channel.h"
#include "core/sync/mutex_protected.h"
#include "recording/snip/msg.h"
#include "recording/snip/snip_session.h"

namespace tolvarin::snip {

// The session number after `last`: one more, except that 0 is never used,
// so after 4,294,967,295 comes 1.
std::uint32_t next_session_number(std::uint32_t last);

// A session just begun: its number and where its messages arrive.
struct Begun {
    std::uint32_t id = 0;
    channel::Receiver<Msg> messages;
};

// Connects the overlay's commands, answered at once on the main thread, to
// the capture that waits for them on a worker thread. At most one session is
// current; the lock is held only inside the operations below.
class Snipper {
public:
    // `last_session` is the number given out last; 0 at start.
    explicit Snipper(std::uint32_t last_session = 0);

    // Makes the frozen image the current session with a new channel. The
    // previous session's channel is closed, so a capture still waiting on it
    // ends with nothing chosen.
    Begun begin(std::filesystem::path frozen);
    // The current session, if any.
    std::optional<SnipSession> session() const;
    // Passes a message to the current session's channel whatever its number;
    // the waiting capture sorts out old ones. Without a session it is dropped.
    void send(Msg msg);
    // Clears the session when it is still the current one.
    void end(std::uint32_t id);

    // Numbers the frozen image files of this process, from 0. Kept here, in
    // the one managed snip state, rather than as a global.
    std::uint64_t next_frozen_number() { return frozen_seq_.fetch_add(1); }

private:
    struct State {
        std::optional<channel::Sender<Msg>> sender;
        std::optional<std::filesystem::path> path;  // none: no session
        std::uint32_t id = 0;
        std::uint32_t counter = 0;
    };

    sync::MutexProtected<State> state_;
    std::atomic<std::uint64_t> frozen_seq_{0};
};

}  // namespace tolvarin::snip
