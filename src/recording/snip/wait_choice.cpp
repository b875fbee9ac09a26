/*
 * Waits in two phases on one channel, with the call to `show` between them; both phases measure
 * from the same start.
 */
#include "recording/snip/wait_choice.h"

namespace tolvarin::snip {

std::optional<SnipArea> wait_choice(channel::Receiver<Msg>& messages, std::uint32_t id,
                                    std::chrono::milliseconds first_wait, std::chrono::milliseconds deadline,
                                    const std::function<void()>& show) {
    const channel::Clock::time_point start = channel::Clock::now();

    // Until the page is ready or the first wait is over.
    while (true) {
        // The time left is worked out anew each round, so ignored messages do not prolong the
        // wait: with 1500 ms and a stale message at 400 ms, 1100 ms remain.
        auto received = messages.recv_timeout(start + first_wait - channel::Clock::now());
        if (!received) {
            if (received.error() == channel::RecvError::Disconnected) return std::nullopt;
            break;
        }
        if (received->id != id) continue;
        // An answer this early ends the wait without the overlay ever being shown.
        if (received->kind == Msg::Kind::Finish) return received->area;
        break;
    }
    show();

    // Until the user chooses or the deadline passes.
    while (true) {
        auto received = messages.recv_timeout(start + deadline - channel::Clock::now());
        if (!received) return std::nullopt;
        // A Ready that arrives after the first wait is passed over here.
        if (received->id == id && received->kind == Msg::Kind::Finish) return received->area;
    }
}

}  // namespace tolvarin::snip
