#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>

namespace tolvarin::shell {

// When a window's web process ends: the page is loaded again after a pause
// that grows with each end in a row, and after a few the window gives up and
// shows its error state, so a page that takes its process down every time
// does not spin. A page that then ran for a while starts afresh.
class PageRestarts {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::array<std::chrono::milliseconds, 3> kPauses{
        std::chrono::milliseconds(500), std::chrono::milliseconds(2000), std::chrono::milliseconds(8000)};
    // A page that ran this long since it last loaded counts as well again.
    static constexpr std::chrono::seconds kSteady{60};

    // The process ended: the pause before loading the page again, or none
    // when the window should give up.
    std::optional<std::chrono::milliseconds> ended(Clock::time_point now);
    // The page finished loading.
    void loaded(Clock::time_point now) { loaded_at_ = now; }
    // The user asked for the page again: the count starts afresh.
    void reset() {
        ends_ = 0;
        loaded_at_.reset();
    }

private:
    std::size_t ends_ = 0;
    std::optional<Clock::time_point> loaded_at_;
};

}  // namespace tolvarin::shell
