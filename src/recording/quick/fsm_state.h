#pragma once

#include <cstdint>

namespace tolvarin::quick {

// Where the quick-record flow stands. The values and their order are fixed.
enum class FsmState : std::uint8_t {
    Idle,       // no recording, no popup
    Popup,      // the quick-start popup is open
    Starting,   // a start was asked of the core, its answer is awaited
    Recording,  // a recording runs; the pill is shown
    Stopping,   // a stop was asked of the core, its answer is awaited; the pill is still shown
};

}  // namespace tolvarin::quick
