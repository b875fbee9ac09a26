/*
 * Tests the two-phase wait for the user's choice: first for ready or the end of the first wait,
 * after which the overlay is shown, then for a finish with the right number. Messages are either
 * queued beforehand or sent by a thread playing the page, and the show callback counts or times
 * the showing. A closed channel, a cancel and a passed deadline all give an empty answer.
 */
#include "recording/snip/wait_choice.h"

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tolvarin::snip {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kId = 5;
constexpr SnipArea kArea{0.25, 0.5, 0.5, 0.25};
constexpr SnipArea kOther{0, 0, 1, 1};

// Two empty answers count as equal. Coordinates are compared exactly because they are handed
// through, not computed.
bool same(const std::optional<SnipArea>& a, const std::optional<SnipArea>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->x == b->x && a->y == b->y && a->w == b->w && a->h == b->h);
}

// Messages queued before the wait starts, read in order.
TEST(WaitChoice, AnswersFromQueuedMessages) {
    struct Case {
        const char* name;
        std::vector<Msg> messages;
        bool close_after;
        std::optional<SnipArea> answer;
        int shows;
    };
    const Case cases[] = {
        {"ready, then the choice", {Msg::ready(kId), Msg::finish(kId, kArea)}, false, kArea, 1},
        {"a choice before ready is taken at once, unshown", {Msg::finish(kId, kArea)}, false, kArea, 0},
        {"cancel", {Msg::ready(kId), Msg::finish(kId, std::nullopt)}, false, std::nullopt, 1},
        {"old numbers are ignored in both phases",
         {Msg::finish(kId - 1, kOther), Msg::ready(kId + 1), Msg::ready(kId), Msg::finish(kId - 1, kOther),
          Msg::ready(kId), Msg::finish(kId, kArea)},
         false, kArea, 1},
        {"closed before ready: nothing, unshown", {}, true, std::nullopt, 0},
        {"closed after ready: nothing", {Msg::ready(kId)}, true, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [tx, rx] = channel::unbounded<Msg>();
        for (const Msg& m : c.messages) ASSERT_TRUE(tx.try_send(m).has_value());
        // Moving the sender into a local destroys it at the end of the block, which closes the
        // channel. Messages queued before that can still be read, so the ready in the last row
        // does lead to one showing.
        if (c.close_after) {
            auto gone = std::move(tx);
        }
        int shows = 0;
        // Both limits are far longer than reading queued messages takes, so a row should end by
        // its messages and not by the clock.
        const auto answer = wait_choice(rx, kId, 10s, 20s, [&] { ++shows; });
        EXPECT_TRUE(same(answer, c.answer));
        EXPECT_EQ(shows, c.shows);
    }
}

TEST(WaitChoice, ShowsAfterTheFirstWaitWithoutReadyAndStillTakesTheChoice) {
    auto [tx, rx] = channel::unbounded<Msg>();
    const auto start = Clock::now();
    Clock::time_point shown{};
    std::thread page;
    // The choice is sent only once the overlay is shown, so getting it back proves that the wait
    // goes on after a showing without ready.
    const auto answer = wait_choice(rx, kId, 30ms, 20s, [&] {
        shown = Clock::now();
        page = std::thread([tx = std::move(tx)]() mutable { (void)tx.try_send(Msg::finish(kId, kArea)); });
    });
    page.join();
    EXPECT_TRUE(same(answer, kArea));
    EXPECT_GE(shown - start, 30ms);
}

TEST(WaitChoice, DeadlinePassingAnswersNothing) {
    auto [tx, rx] = channel::unbounded<Msg>();
    ASSERT_TRUE(tx.try_send(Msg::ready(kId)).has_value());
    int shows = 0;
    const auto start = Clock::now();
    // The queued ready brings the showing at once. tx stays alive, so it is the deadline and not a
    // closed channel that ends the wait.
    const auto answer = wait_choice(rx, kId, 10ms, 40ms, [&] { ++shows; });
    EXPECT_EQ(answer.has_value(), false);
    EXPECT_EQ(shows, 1);
    EXPECT_GE(Clock::now() - start, 40ms);
}

TEST(WaitChoice, TheDeadlineCountsFromTheStartNotFromTheShowing) {
    // Ready at 200 ms, the choice at 400 ms: after the 300 ms deadline when
    // counted from the start, inside it when counted from the showing.
    auto [tx, rx] = channel::unbounded<Msg>();
    std::thread page([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(200ms);
        (void)tx.try_send(Msg::ready(kId));
        std::this_thread::sleep_for(200ms);
        (void)tx.try_send(Msg::finish(kId, kArea));
    });
    int shows = 0;
    // The first wait of 1 s cannot run out before the ready at 200 ms, so the one showing comes
    // from that message. The page's choice is sent only after this call has returned.
    const auto answer = wait_choice(rx, kId, 1s, 300ms, [&] { ++shows; });
    page.join();
    EXPECT_EQ(answer.has_value(), false);
    EXPECT_EQ(shows, 1);
}

}  // namespace
}  // namespace tolvarin::snip
