/*
 * Runs WindowOps against a fake host and checks what it does to the shell's windows, the events it
 * sends and the activation policy it sets. Each WindowOps test builds a fresh Windows, calls ops,
 * then reads the host's window map, event list or policy list. Tests also change the host
 * directly, and ops has to take that state into account on its next call. The URL, monitor and
 * origin helpers need no host and are checked from tables of cases.
 */
#include "shell/windows/window_ops.h"

#include <gtest/gtest.h>

#include "fakes/fake_window_host.h"
#include "shell/config/window_table.h"
#include "shell/windows/page_origin.h"

namespace tolvarin::shell {
namespace {

using test::FakeWindowHost;

// Members are initialised in the order they are declared, so host must stay above ops, which is
// built from it.
struct Windows {
    FakeWindowHost host;
    WindowOps ops{host, configured_windows()};
};

// Encoding goes byte by byte with upper-case hex, so the two bytes C3 BC become %C3%BC. Escaping &
// and # keeps a tab from ending its own query value early.
TEST(SettingsUrl, EncodesEveryByteButUnreservedOnes) {
    struct Case {
        const char* name;
        std::string tab;
        std::string url;
    };
    const Case cases[] = {
        {"plain", "models", "settings.html?tab=models"},
        {"empty", "", "settings.html?tab="},
        {"unreserved", "a-b.c_d~e", "settings.html?tab=a-b.c_d~e"},
        {"space", "a b", "settings.html?tab=a%20b"},
        {"two-byte letter", "\xC3\xBC", "settings.html?tab=%C3%BC"},
        {"query characters", "x&y=z/#", "settings.html?tab=x%26y%3Dz%2F%23"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(settings_url(c.tab), c.url);
    }
}

TEST(MonitorAt, LeftAndTopEdgesBelongToTheMonitorRightAndBottomToTheNext) {
    windows::Monitor left{{0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1.0};
    windows::Monitor right{{1920, 0}, {1280, 1024}, {1920, 0}, {1280, 1024}, 1.0};
    // The primary is the second monitor, so a fallback to the primary cannot pass for a fallback
    // to the first in the list.
    windows::Monitor primary = right;
    struct Case {
        const char* name;
        std::optional<windows::PhysicalPosition> cursor;
        windows::Monitor expected;
    };
    const Case cases[] = {
        {"top-left corner", windows::PhysicalPosition{0, 0}, left},
        {"left edge of the second", windows::PhysicalPosition{1920, 10}, right},
        {"last pixel of the first", windows::PhysicalPosition{1919, 1079}, left},
        {"below the first: primary", windows::PhysicalPosition{10, 1080}, primary},
        {"no cursor: primary", std::nullopt, primary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(monitor_at(c.cursor, {left, right}, primary), c.expected);
    }
}

TEST(WindowOps, CreatesEveryConfiguredWindowOnceInOrder) {
    Windows w;
    ASSERT_TRUE(w.ops.create_configured());
    EXPECT_EQ(w.host.windows.size(), 6u);
    EXPECT_EQ(w.host.windows["settings"].page, "settings.html");
    // A mark on the existing window: a second call that created main again would overwrite it.
    w.host.windows["main"].page = "kept";
    ASSERT_TRUE(w.ops.create_configured());
    EXPECT_EQ(w.host.windows["main"].page, "kept");

    Windows failing;
    failing.host.fail_create = true;
    EXPECT_FALSE(failing.ops.create_configured());
}

TEST(WindowOps, OpeningSettingsCarriesTheTabInTheAddressThenByEvent) {
    Windows w;
    // Only main exists, so open_settings has to create the settings window and can put the tab in
    // its address.
    w.host.windows["main"] = {};
    ASSERT_TRUE(w.ops.open_settings(std::string("models")));
    EXPECT_EQ(w.host.windows["settings"].page, "settings.html?tab=models");
    EXPECT_TRUE(w.host.windows["settings"].visible);
    EXPECT_TRUE(w.host.windows["settings"].focused);
    // The hidden main window comes up and hears that settings are open.
    EXPECT_TRUE(w.host.windows["main"].visible);
    // One event in all: the new settings page gets its tab from the address, not from a
    // settings-tab event as well.
    ASSERT_EQ(w.host.emitted.size(), 1u);
    EXPECT_EQ(w.host.emitted[0], (FakeWindowHost::Emitted{"main", "settings-open", "true"}));

    // The window exists now, so its page stays as it was and the tab travels as an event, with the
    // payload as a JSON string, quotes included.
    ASSERT_TRUE(w.ops.open_settings(std::string("network")));
    EXPECT_EQ(w.host.emitted.back(), (FakeWindowHost::Emitted{"settings", "settings-tab", "\"network\""}));
    EXPECT_EQ(w.host.windows["settings"].page, "settings.html?tab=models");

    w.ops.settings_closed();
    EXPECT_EQ(w.host.emitted.back(), (FakeWindowHost::Emitted{"main", "settings-open", "false"}));
}

TEST(WindowOps, ShowFailuresOfSettingsAndWelcomeReachTheCaller) {
    Windows w;
    w.host.fail_show = true;
    EXPECT_FALSE(w.ops.open_settings(std::nullopt));
    EXPECT_FALSE(w.ops.open_welcome());
}

TEST(WindowOps, RegularWhileMainSettingsOrWelcomeShowsAndOnlyOnChange) {
    Windows w;
    ASSERT_TRUE(w.ops.create_configured());
    ASSERT_TRUE(w.ops.open_welcome());
    EXPECT_TRUE(w.ops.regular());
    // open_welcome has already updated the policy itself, without a call to
    // sync_activation_policy.
    EXPECT_EQ(w.host.policy_changes, std::vector<bool>{true});

    w.ops.sync_activation_policy();
    EXPECT_EQ(w.host.policy_changes.size(), 1u);

    (void)w.host.hide("welcome");
    // Hiding through the host bypasses ops, so the policy changes only once it is synced by hand.
    w.ops.sync_activation_policy();
    EXPECT_FALSE(w.ops.regular());
    EXPECT_EQ(w.host.policy_changes, (std::vector<bool>{true, false}));

    // The popup never makes the program regular.
    (void)w.host.show("popup");
    w.ops.sync_activation_policy();
    EXPECT_EQ(w.host.policy_changes.size(), 2u);
}

TEST(WindowOps, MainIsActiveOnlyWhenShownAndFocused) {
    Windows w;
    EXPECT_FALSE(w.ops.main_window_active());
    // Three states in turn: main missing, shown without focus, then shown with focus.
    w.host.windows["main"] = {};
    w.host.windows["main"].visible = true;
    EXPECT_FALSE(w.ops.main_window_active());
    (void)w.host.focus("main");
    EXPECT_TRUE(w.ops.main_window_active());
}

TEST(WindowOps, ClosingOnboardingHidesWelcomeAndBringsUpMain) {
    Windows w;
    ASSERT_TRUE(w.ops.create_configured());
    ASSERT_TRUE(w.ops.open_welcome());
    w.ops.close_welcome(nullptr);
    EXPECT_FALSE(w.host.windows["welcome"].visible);
    EXPECT_TRUE(w.host.windows["main"].visible);
    EXPECT_TRUE(w.host.windows["main"].focused);
    // Main has taken over from welcome, so the program stays regular.
    EXPECT_TRUE(w.ops.regular());
}

TEST(PageOrigin, OnlyTheProgramsOwnPagesCount) {
    struct Case {
        const char* uri;
        const char* origin;
        bool app_page;
    };
    const Case cases[] = {
        {"tolvarin://localhost/index.html", "tolvarin://localhost", true},
        {"TOLVARIN://LOCALHOST/settings.html?tab=x", "tolvarin://localhost", true},
        {"tolvarin://localhost", "tolvarin://localhost", true},
        {"tolvarin://localhost.evil/index.html", "tolvarin://localhost.evil", false},
        {"tolvarin://localhost:8080/", "tolvarin://localhost:8080", false},
        {"tolvarin://user@localhost/", "", false},
        {"http://127.0.0.1:8765/away", "http://127.0.0.1:8765", false},
        {"file:///etc/passwd", "file://", false},
        {"about:blank", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        // Scheme and host come out in lower case, and a URI with user information gives an empty
        // origin. The whole origin has to match: localhost.evil and localhost:8080 both begin with
        // the program's origin, yet neither counts as its page.
        EXPECT_EQ(origin_of(c.uri), c.origin);
        EXPECT_EQ(is_app_page(c.uri, "tolvarin://localhost"), c.app_page);
    }
}

}  // namespace
}  // namespace tolvarin::shell
