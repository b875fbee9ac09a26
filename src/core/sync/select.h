#pragma once

#include "core/sync/channel.h"

namespace tolvarin::channel {

// Which receiver a select found ready: it holds a value or has ended (every
// sender gone). The caller then takes the value with `try_recv`, which also
// tells the two apart.
enum class Ready { First, Second, Timeout };

namespace detail {

template <class A, class B>
Ready select_until(const Receiver<A>& first, const Receiver<B>& second, Clock::time_point deadline) {
    // Attached before the first look, so a send between the look and the
    // sleep still wakes us. Readiness cannot be taken back by anyone else:
    // the caller is the only consumer of both.
    SelectWaiter waiter;
    Access::attach(first, &waiter);
    Access::attach(second, &waiter);
    Ready ready = Ready::Timeout;
    for (;;) {
        if (Access::ready(first)) {
            ready = Ready::First;
            break;
        }
        if (Access::ready(second)) {
            ready = Ready::Second;
            break;
        }
        if (!waiter.wait_until(deadline)) break;
    }
    Access::detach(first, &waiter);
    Access::detach(second, &waiter);
    return ready;
}

}  // namespace detail

// Waits until either receiver is ready. When both are, the first one wins.
// Never answers Timeout.
template <class A, class B>
Ready select(const Receiver<A>& first, const Receiver<B>& second) {
    return detail::select_until(first, second, Clock::time_point::max());
}

template <class A, class B>
Ready select_timeout(const Receiver<A>& first, const Receiver<B>& second, Clock::duration timeout) {
    return detail::select_until(first, second, detail::deadline_after(timeout));
}

}  // namespace tolvarin::channel
