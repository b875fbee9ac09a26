#include "core/platform/system_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "support/scoped_env.h"

namespace tolvarin {
namespace {

std::time_t wall_seconds() {
    std::timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
}

TEST(SystemClock, AnswersTheLocalZoneNotUtc) {
    // Three hours east of UTC, without daylight saving (POSIX TZ signs are
    // inverted), so the local time differs from UTC at any moment.
    std::time_t before = 0;
    std::time_t after = 0;
    LocalDateTime now;
    {
        test::ScopedEnv zone("TZ", "TVN-3");
        tzset();
        // Not time(): it reads a coarse clock that can lag a second behind.
        before = wall_seconds();
        now = SystemClock().now_local();
        after = wall_seconds();
    }
    tzset();

    std::tm tm{};
    tm.tm_year = now.year - 1900;
    tm.tm_mon = now.month - 1;
    tm.tm_mday = now.day;
    tm.tm_hour = now.hour;
    tm.tm_min = now.minute;
    tm.tm_sec = now.second;
    std::time_t as_if_utc = timegm(&tm);
    EXPECT_GE(as_if_utc, before + 3 * 3600);
    EXPECT_LE(as_if_utc, after + 3 * 3600);
    EXPECT_LT(now.nanosecond, 1'000'000'000u);
}

TEST(SystemClock, FractionAdvances) {
    SystemClock clock;
    LocalDateTime first = clock.now_local();
    LocalDateTime later = first;
    // Nanoseconds make two readings distinct well within a second.
    for (int i = 0; i < 1000 && later == first; ++i) later = clock.now_local();
    EXPECT_NE(later, first);
}

}  // namespace
}  // namespace tolvarin
