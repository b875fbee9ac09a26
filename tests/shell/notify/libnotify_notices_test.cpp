/*
 * Sends notices through LibnotifyNotices to a fake server on a private session bus and compares
 * the body and summary that arrive. The server's announced capabilities decide whether the body is
 * escaped. Unlike the bus-based notices, these arrive without the test turning a main loop.
 */
#include "shell/notify/libnotify_notices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_notification_server.h"
#include "support/private_session_bus.h"
#include "support/scoped_env.h"

namespace tolvarin::shell {
namespace {

// A file name and an error text as a job-end notice carries them.
constexpr std::string_view kBody = "<b>call</b> & \"notes\".m4a: <a href='x'>failed</a>";
constexpr std::string_view kEscaped =
    "&lt;b&gt;call&lt;/b&gt; &amp; &quot;notes&quot;.m4a: &lt;a href=&apos;x&apos;&gt;failed&lt;/a&gt;";

TEST(LibnotifyNotices, BodyIsEscapedOnlyForServersThatReadMarkup) {
    test::PrivateSessionBus bus;
    if (!bus.available()) GTEST_SKIP() << "dbus-daemon is not available";
    // Set before the server and the notices are created, so that libnotify finds the private bus
    // and not the user's. Being declared earlier, it also outlives both.
    test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    test::FakeNotificationServer server(bus.address());
    LibnotifyNotices notices;

    struct Case {
        const char* name;
        std::vector<std::string> caps;
        std::string_view expected_body;
    };
    const Case cases[] = {
        {"server reads markup", {"body", "body-markup"}, kEscaped},
        {"plain-text server", {"body"}, kBody},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One LibnotifyNotices object serves both cases, so the change of capabilities between
        // them has to be noticed.
        server.set_capabilities(c.caps);
        // Notices of earlier cases stay recorded, so only a larger count shows that this one came.
        const std::size_t before = server.notices().size();
        notices.show("Done: <i>Team</i> & co", kBody);
        ASSERT_TRUE(test::PrivateSessionBus::wait_until([&] { return server.notices().size() > before; }));
        const auto sent = server.notices().back();
        EXPECT_EQ(sent.body, c.expected_body);
        // The summary is plain text to every server.
        EXPECT_EQ(sent.summary, "Done: <i>Team</i> & co");
    }
}

TEST(LibnotifyNotices, NoticeBody) {
    // The flag stands for a server that reads markup: true escapes, false returns the text as it
    // is.
    EXPECT_EQ(notice_body(kBody, true), kEscaped);
    EXPECT_EQ(notice_body(kBody, false), kBody);
    EXPECT_EQ(notice_body("Café 20240131-0905", true), "Café 20240131-0905");
}

}  // namespace
}  // namespace tolvarin::shell
