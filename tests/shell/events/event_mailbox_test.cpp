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
    box.unlisten("main", "pipeline-status");
    EXPECT_TRUE(box.deliver_or_keep("main", "pipeline-status", "1"));
    box.unlisten("main", "pipeline-status");
    EXPECT_FALSE(box.deliver_or_keep("main", "pipeline-status", "2"));

    (void)box.listen("main", "pipeline-status");
    box.page_reset("main");
    EXPECT_FALSE(box.deliver_or_keep("main", "pipeline-status", "3"));
    EXPECT_EQ(box.listen("main", "pipeline-status"), (Payloads{"3"}));
}

TEST(EventMailbox, AWindowThatNeverListensKeepsOnlyTheLatest) {
    EventMailbox box;
    for (int i = 0; i < 1000; ++i) (void)box.deliver_or_keep("pill", "recording-level", std::to_string(i));
    auto kept = box.listen("pill", "recording-level");
    ASSERT_EQ(kept.size(), EventMailbox::kKeptPerEvent);
    EXPECT_EQ(kept.front(), std::to_string(1000 - EventMailbox::kKeptPerEvent));
    EXPECT_EQ(kept.back(), "999");
}

}  // namespace
}  // namespace tolvarin::shell
