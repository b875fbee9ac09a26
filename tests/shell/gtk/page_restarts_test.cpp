/*
 * Drives the restart policy with made-up times, so no test waits. Each end of the page yields the
 * pause before the next load, or nothing once the row is used up. The time from the last load to
 * the next end decides whether that row goes on or starts again.
 */
#include "shell/gtk/page_restarts.h"

#include <gtest/gtest.h>

namespace tolvarin::shell {
namespace {

using namespace std::chrono_literals;
using Clock = PageRestarts::Clock;

TEST(PageRestarts, EachEndInARowWaitsLongerAndTheFourthGivesUp) {
    PageRestarts restarts;
    Clock::time_point now{};
    std::vector<std::optional<std::chrono::milliseconds>> pauses;
    for (int i = 0; i < 5; ++i) {
        pauses.push_back(restarts.ended(now));
        now += 1s;
        // The page loads again each time and ends soon after.
        restarts.loaded(now);
        now += 1s;
    }
    EXPECT_EQ(pauses, (std::vector<std::optional<std::chrono::milliseconds>>{500ms, 2000ms, 8000ms, std::nullopt,
                                                                             std::nullopt}));
}

TEST(PageRestarts, APageThatRanAWhileOrThatTheUserAskedForStartsAfresh) {
    struct Case {
        const char* name;
        std::chrono::seconds ran;  // from its last load to its end
        bool user_asked;
        std::optional<std::chrono::milliseconds> pause;
    };
    const Case cases[] = {
        {"ended soon after loading", 10s, false, std::nullopt},
        {"ran just under a minute", 59s, false, std::nullopt},
        {"ran a minute", 60s, false, 500ms},
        {"the user tried again", 1s, true, 500ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PageRestarts restarts;
        Clock::time_point now{};
        // Uses up the three pauses, so the next end gives nothing unless the row starts afresh;
        // 60s is the first run long enough for that.
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(restarts.ended(now));
        if (c.user_asked) restarts.reset();
        restarts.loaded(now);
        EXPECT_EQ(restarts.ended(now + c.ran), c.pause);
    }
}

TEST(PageRestarts, AnEndBeforeAnyLoadCountsInTheRow) {
    PageRestarts restarts;
    Clock::time_point now{};
    restarts.loaded(now);
    // This end uses up the load at 0. Otherwise the one at 240s would look like a long run and get
    // 500ms again.
    EXPECT_EQ(restarts.ended(now + 120s), 500ms);
    // The reload never finished: the next end follows on.
    EXPECT_EQ(restarts.ended(now + 240s), 2000ms);
}

}  // namespace
}  // namespace tolvarin::shell
