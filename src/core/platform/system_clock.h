#pragma once

#include "core/platform/clock.h"

namespace tolvarin {

// The system's wall clock in the process's local time zone.
class SystemClock final : public Clock {
public:
    LocalDateTime now_local() const override;
};

}  // namespace tolvarin
