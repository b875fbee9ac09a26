/*
 * Covers the state that links the overlay page to the waiting capture: begin numbers a session and
 * opens its channel, send puts messages into the current channel, and end closes it. The newest
 * session is the one that counts, so a stale end must leave it alone, while stale messages are
 * passed on for the reader to judge by their number.
 */
#include "recording/snip/snipper.h"

#include <limits>

#include <gtest/gtest.h>

#include "core/json/json.h"

namespace tolvarin::snip {
namespace {

constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

TEST(SnipSessionNumbers, NeverZeroAndWrapToOne) {
    struct Case {
        const char* name;
        std::uint32_t last;
        std::uint32_t next;
    };
    // Zero is left out when the count wraps: after 4294967295 comes 1, not 0.
    const Case cases[] = {
        {"first", 0, 1},
        {"ordinary", 41, 42},
        {"up to the largest", kMax - 1, kMax},
        {"after the largest", kMax, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(next_session_number(c.last), c.next);
    }
}

TEST(Snipper, BeginNumbersSessionsAndWraps) {
    Snipper fresh;
    EXPECT_EQ(fresh.begin("/cache/a.png").id, 1u);
    EXPECT_EQ(fresh.begin("/cache/b.png").id, 2u);

    // The constructor takes the last number used, so starting from kMax - 1 reaches the wrap with
    // the second begin.
    Snipper near_end(kMax - 1);
    EXPECT_EQ(near_end.begin("/cache/a.png").id, kMax);
    EXPECT_EQ(near_end.begin("/cache/b.png").id, 1u);
    EXPECT_EQ(near_end.session(), (SnipSession{1, "/cache/b.png"}));
}

TEST(Snipper, SessionLivesFromBeginToItsOwnEnd) {
    Snipper snipper;
    EXPECT_EQ(snipper.session(), std::nullopt);
    Begun first = snipper.begin("/cache/frozen-screen-1-0.png");
    EXPECT_EQ(snipper.session(), (SnipSession{first.id, "/cache/frozen-screen-1-0.png"}));

    snipper.end(first.id + 1);  // not the current session: nothing happens
    ASSERT_TRUE(snipper.session().has_value());
    snipper.send(Msg::ready(first.id));
    EXPECT_TRUE(first.messages.try_recv().has_value());

    snipper.end(first.id);
    EXPECT_EQ(snipper.session(), std::nullopt);
    // Disconnected, rather than merely empty, is what tells a reader that its session is over.
    EXPECT_EQ(first.messages.try_recv().error(), channel::RecvError::Disconnected);
    snipper.send(Msg::finish(first.id, std::nullopt));  // reaches nobody
}

TEST(Snipper, SendPassesEveryNumberAndBeginClosesTheOldChannel) {
    Snipper snipper;
    Begun first = snipper.begin("/cache/one.png");
    // The Snipper does not compare numbers: a message for first.id + 7 still arrives on the
    // current channel, and ignoring it is up to the reader.
    snipper.send(Msg::finish(first.id + 7, SnipArea{0.1, 0.2, 0.3, 0.4}));
    auto got = first.messages.try_recv();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->kind, Msg::Kind::Finish);
    EXPECT_EQ(got->id, first.id + 7);
    ASSERT_TRUE(got->area.has_value());
    EXPECT_EQ(got->area->w, 0.3);

    Begun second = snipper.begin("/cache/two.png");
    // The 5 s only bound a failing run, as a closed channel answers without waiting them out.
    EXPECT_EQ(first.messages.recv_timeout(std::chrono::seconds(5)).error(), channel::RecvError::Disconnected);
    snipper.send(Msg::ready(second.id));
    EXPECT_EQ(second.messages.try_recv()->id, second.id);
    // Ending the old session leaves the new one alone.
    snipper.end(first.id);
    EXPECT_EQ(snipper.session(), (SnipSession{second.id, "/cache/two.png"}));
}

TEST(Snipper, FrozenNumbersCountFromZero) {
    Snipper snipper;
    EXPECT_EQ(snipper.next_frozen_number(), 0u);
    EXPECT_EQ(snipper.next_frozen_number(), 1u);
}

TEST(SnipSession, WireForm) {
    EXPECT_EQ(json::dump_compact(to_json(SnipSession{7, "/home/u/.cache/tolvarin/frozen-screen-12-3.png"})),
              R"({"id":7,"path":"/home/u/.cache/tolvarin/frozen-screen-12-3.png"})");
    // The largest number has to come out as an unsigned decimal, not as -1.
    EXPECT_EQ(json::dump_compact(to_json(SnipSession{kMax, "/x"})), R"({"id":4294967295,"path":"/x"})");
}

}  // namespace
}  // namespace tolvarin::snip
