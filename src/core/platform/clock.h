#pragma once

#include "core/time/local_date_time.h"

namespace tolvarin {

// The current local date and time, without a zone. Recording folders are
// named after it and archive markers stamped with it, so tests can pin it.
class Clock {
public:
    virtual ~Clock() = default;
    // Never fails.
    virtual LocalDateTime now_local() const = 0;
};

}  // namespace tolvarin
