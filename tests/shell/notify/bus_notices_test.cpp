/*
 * Runs BusNotices against a fake notification server on a private session bus, so no desktop is
 * needed. A test calls show(), then turns the default main context with run_main_loop_until()
 * until the server has recorded the notices, and compares what arrived. Without those turns
 * nothing would be sent, since sending is left to the main loop. The last test calls notice_body()
 * directly and needs no bus.
 */
#include "shell/notify/bus_notices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_notification_server.h"
#include "support/private_session_bus.h"

namespace tolvarin::shell {
namespace {

using namespace std::chrono_literals;

// A file name and an error text as a job-end notice carries them.
constexpr std::string_view kBody = "<b>call</b> & \"notes\".m4a: <a href='x'>failed</a>";
// kBody holds each of the characters &, <, >, " and ', so one comparison covers all five
// replacements, the apostrophe included.
constexpr std::string_view kEscaped =
    "&lt;b&gt;call&lt;/b&gt; &amp; &quot;notes&quot;.m4a: &lt;a href=&apos;x&apos;&gt;failed&lt;/a&gt;";

struct NoticesBusUnref {
    void operator()(GDBusConnection* bus) const { g_object_unref(bus); }
};

// Opens a connection of its own rather than GLib's shared one. With no error argument, a failure
// shows only as a null pointer, which SetUp() asserts against.
std::unique_ptr<GDBusConnection, NoticesBusUnref> notices_bus(const std::string& address) {
    return std::unique_ptr<GDBusConnection, NoticesBusUnref>(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
}

// Runs this thread's main loop, as the program's main thread does, until
// `done` or a generous bound.
template <class F>
bool run_main_loop_until(F&& done) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        // Handles whatever is ready without blocking, so that control comes back here to test
        // done() and the time limit again.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Members are destroyed in reverse order: the notices go before the loop and connection they were
// given, and the bus goes last, after everything that talks over it.
struct NoticesOnABus : ::testing::Test {
    void SetUp() override {
        // A skip in SetUp() also keeps the test body from running, so the pointers left null are
        // not used.
        if (!bus.available()) GTEST_SKIP() << "dbus-daemon is not available";
        server = std::make_unique<test::FakeNotificationServer>(bus.address());
        connection = notices_bus(bus.address());
        ASSERT_TRUE(connection);
        notices = std::make_unique<BusNotices>(loop, connection.get());
    }

    test::PrivateSessionBus bus;
    std::unique_ptr<test::FakeNotificationServer> server;
    std::unique_ptr<GDBusConnection, NoticesBusUnref> connection;
    MainLoop loop;
    std::unique_ptr<BusNotices> notices;
};

TEST_F(NoticesOnABus, BodyIsEscapedOnlyForServersThatReadMarkup) {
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
        // The same BusNotices serves both cases, so an answer about markup kept from the first
        // would fail the second.
        server->set_capabilities(c.caps);
        // The server keeps the notices of earlier cases, so arrival is judged by growth in the
        // count.
        const std::size_t before = server->notices().size();
        notices->show("Done: <i>Team</i> & co", kBody);
        ASSERT_TRUE(run_main_loop_until([&] { return server->notices().size() > before; }));
        const auto sent = server->notices().back();
        EXPECT_EQ(sent.body, c.expected_body);
        // The summary is plain text to every server.
        EXPECT_EQ(sent.summary, "Done: <i>Team</i> & co");
    }
}

// Two jobs that end at once each show a notice from their own thread. The
// bus connection's objects are the main thread's: nothing leaves before the
// main loop runs, and then every notice does, each thread's in its order.
TEST_F(NoticesOnABus, NoticesFromOtherThreadsLeaveThroughTheMainLoop) {
    constexpr int kEach = 20;
    std::vector<std::thread> jobs;
    for (const char* job : {"first", "second"}) {
        // The job name is copied because the loop variable ends with its iteration while the
        // thread runs on.
        jobs.emplace_back([&, job] {
            for (int i = 0; i < kEach; ++i) notices->show(std::string(job) + " " + std::to_string(i), "failed");
        });
    }
    for (auto& job : jobs) job.join();
    // The main loop has not been turned yet, so anything recorded here would have bypassed it.
    EXPECT_TRUE(server->notices().empty()) << "a notice was sent from a job's thread";

    ASSERT_TRUE(run_main_loop_until([&] { return server->notices().size() == 2 * kEach; }))
        << server->notices().size() << " notices arrived";
    for (const char* job : {"first", "second"}) {
        // The two jobs may interleave, so each is followed by its prefix: "first 0", "first 1" and
        // so on. A lost or swapped notice breaks the numbering.
        int next = 0;
        for (const auto& notice : server->notices()) {
            if (notice.summary.starts_with(job)) {
                EXPECT_EQ(notice.summary, std::string(job) + " " + std::to_string(next++));
            }
        }
        EXPECT_EQ(next, kEach) << job;
    }
}

TEST(BusNotices, NoticeBody) {
    EXPECT_EQ(notice_body(kBody, true), kEscaped);
    EXPECT_EQ(notice_body(kBody, false), kBody);
    // Non-ASCII letters pass through unchanged even when escaping is on.
    EXPECT_EQ(notice_body("Café 20240131-0905", true), "Café 20240131-0905");
}

}  // namespace
}  // namespace tolvarin::shell
