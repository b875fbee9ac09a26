#include "core/platform/system_clock.h"

#include <ctime>

namespace tolvarin {

LocalDateTime SystemClock::now_local() const {
    std::timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm tm{};
    // localtime_r only fails for times beyond what std::tm can hold; the
    // clock has no way to report that, so it answers UTC then.
    if (localtime_r(&now.tv_sec, &tm) == nullptr) gmtime_r(&now.tv_sec, &tm);
    return LocalDateTime{
        .year = tm.tm_year + 1900,
        .month = tm.tm_mon + 1,
        .day = tm.tm_mday,
        .hour = tm.tm_hour,
        .minute = tm.tm_min,
        // A leap second (60) stays in range of the folder-name format.
        .second = tm.tm_sec,
        .nanosecond = static_cast<std::uint32_t>(now.tv_nsec),
    };
}

}  // namespace tolvarin
