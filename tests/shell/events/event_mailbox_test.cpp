/*
 * Pins down what the mailbox promises a page that may start listening late. A payload sent with
 * deliver_or_keep goes straight through, answering true, when that window listens for that event;
 * otherwise the answer is false and listen later hands the kept payloads over, oldest first. The
 * first two tests follow listeners coming and going, and the other three the bounds on what is
 * kept and which payloads give way.
 */
#include "shell/events/event_mailbox.h"

#include <gtest/gtest.h>

namespace tolvarin::shell {
namespace {

using Payloads = std::vector<std::string>;

TEST(EventMailbox, KeepsEventsUntilThePageListensThenDeliversDirectly) {
    EventMailbox box;
    // A start-up error sent before the page's script ran.
    EXPECT_FALSE(box.deliver_or_keep("main", "app-error", R"({"code":"io_error"})"));
    EXPECT_FALSE(box.deliver_or_keep("main", "app-error", R"({"code":"second"})"));
    EXPECT_FALSE(box.deliver_or_keep("main", "recording-status", "{}"));

    // One call does two things: it returns the backlog in order of arrival and registers the
    // listener, so the very next delivery answers true.
    EXPECT_EQ(box.listen("main", "app-error"), (Payloads{R"({"code":"io_error"})", R"({"code":"second"})"}));
    EXPECT_TRUE(box.deliver_or_keep("main", "app-error", "{}"));
    // Other events and other windows keep theirs.
    EXPECT_EQ(box.kept("main", "recording-status"), 1u);
    EXPECT_FALSE(box.deliver_or_keep("settings", "app-error", "{}"));
}

TEST(EventMailbox, ListenersCountAndANewPageStartsWithNone) {
    EventMailbox box;
    (void)box.listen("main", "pipeline-status");
    (void)box.listen("main", "pipeline-status");
    // Two listens less one unlisten leaves one listener, so "1" still goes through; the second
    // unlisten brings the count to zero and "2" is kept.
    box.unlisten("main", "pipeline-status");
    EXPECT_TRUE(box.deliver_or_keep("main", "pipeline-status", "1"));
    box.unlisten("main", "pipeline-status");
    EXPECT_FALSE(box.deliver_or_keep("main", "pipeline-status", "2"));

    (void)box.listen("main", "pipeline-status");
    box.page_reset("main");
    EXPECT_FALSE(box.deliver_or_keep("main", "pipeline-status", "3"));
    // "2" is not here because the listen before the reset already took it.
    EXPECT_EQ(box.listen("main", "pipeline-status"), (Payloads{"3"}));
}

TEST(EventMailbox, AWindowThatNeverListensKeepsOnlyTheLatest) {
    EventMailbox box;
    for (int i = 0; i < 1000; ++i) (void)box.deliver_or_keep("pill", "recording-level", std::to_string(i));
    auto kept = box.listen("pill", "recording-level");
    ASSERT_EQ(kept.size(), EventMailbox::kKeptPerEvent);
    // The oldest give way: with a bound of 10, say, 990 to 999 would remain.
    EXPECT_EQ(kept.front(), std::to_string(1000 - EventMailbox::kKeptPerEvent));
    EXPECT_EQ(kept.back(), "999");
}

TEST(EventMailbox, AWindowKeepsABoundedNumberOfBytesOldestGoingFirst) {
    EventMailbox box;
    // A start-up error kept before a page began to emit under names of its own.
    (void)box.deliver_or_keep("main", "app-error", R"({"code":"io_error"})");
    const std::string mebibyte(1024 * 1024, 'x');
    for (int i = 0; i < 10; ++i) (void)box.deliver_or_keep("main", "page-" + std::to_string(i), mebibyte);
    EXPECT_LE(box.kept_bytes("main"), EventMailbox::kKeptBytesPerWindow);
    // The byte bound spans the window's events together, so a flood under other names pushes out
    // even this small, older error.
    EXPECT_EQ(box.kept("main", "app-error"), 0u);
    EXPECT_EQ(box.kept("main", "page-0"), 0u);
    EXPECT_EQ(box.kept("main", "page-9"), 1u);
    // Other windows keep their own.
    EXPECT_FALSE(box.deliver_or_keep("settings", "app-error", "{}"));
    EXPECT_EQ(box.kept("settings", "app-error"), 1u);

    // Many tiny events under names of their own are bounded as well.
    for (int i = 0; i < 200'000; ++i) (void)box.deliver_or_keep("pill", "n" + std::to_string(i), "1");
    EXPECT_LE(box.kept_bytes("pill"), EventMailbox::kKeptBytesPerWindow);
    // The payloads total 200,000 bytes, less than the one mebibyte kept above, so n0 can be gone
    // only if more than payload length is counted.
    EXPECT_EQ(box.kept("pill", "n0"), 0u);
    EXPECT_EQ(box.listen("pill", "n199999"), (Payloads{"1"}));
}

TEST(EventMailbox, APayloadLargerThanAWindowKeepsIsDroppedAndTheRestStays) {
    EventMailbox box;
    (void)box.deliver_or_keep("main", "app-error", "1");
    // The size is checked before anything gives way; evicting first would lose the app-error for
    // nothing.
    EXPECT_FALSE(box.deliver_or_keep("main", "huge", std::string(EventMailbox::kKeptBytesPerWindow, 'x')));
    EXPECT_EQ(box.kept("main", "huge"), 0u);
    EXPECT_EQ(box.listen("main", "app-error"), (Payloads{"1"}));
    // Delivered and taken payloads no longer count.
    EXPECT_EQ(box.kept_bytes("main"), 0u);
    // A listening page still gets it directly.
    (void)box.listen("main", "huge");
    EXPECT_TRUE(box.deliver_or_keep("main", "huge", std::string(EventMailbox::kKeptBytesPerWindow, 'x')));
}

}  // namespace
}  // namespace tolvarin::shell
