#pragma once

#include "core/platform/clock.h"

namespace tolvarin::test {

// A clock that always reads 14 March 2025, 09:30:05, for recordings whose
// folder names are dated.
struct FixedClock final : Clock {
    LocalDateTime now_local() const override { return {2025, 3, 14, 9, 30, 5, 0}; }
};

}  // namespace tolvarin::test
