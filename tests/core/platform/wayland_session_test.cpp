/*
 * Runs one table of session types and display names through both forms of the Wayland check, first
 * with the values passed in, then with the same values in the environment. A type of exactly
 * "wayland" or a non-empty, readable display name is enough for a yes.
 */
#include "core/platform/wayland_session.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace tolvarin::platform {
namespace {

using Opt = std::optional<std::string>;

struct Case {
    const char* name;
    Opt session_type;
    Opt wayland_display;
    bool wayland;
};

const Case kCases[] = {
    {"nothing set", std::nullopt, std::nullopt, false},
    {"x11 session", Opt("x11"), std::nullopt, false},
    {"wayland session", Opt("wayland"), std::nullopt, true},
    {"wayland session without a display", Opt("wayland"), Opt(""), true},
    {"x11 session with a wayland display", Opt("x11"), Opt("wayland-0"), true},
    {"display alone", std::nullopt, Opt("wayland-0"), true},
    {"empty display", Opt("x11"), Opt(""), false},
    {"type compared exactly", Opt("Wayland"), std::nullopt, false},
    {"tty session", Opt("tty"), std::nullopt, false},
    {"display not UTF-8", std::nullopt, Opt("\xff\xfe"), false},
};

TEST(IsWaylandSession, Table) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The views point into the table's strings, which outlive the call. An unset value stays
        // nullopt and so remains distinct from an empty one.
        std::optional<std::string_view> type, display;
        if (c.session_type) type = *c.session_type;
        if (c.wayland_display) display = *c.wayland_display;
        EXPECT_EQ(is_wayland_session(type, display), c.wayland);
    }
}

TEST(IsWaylandSession, ReadsTheEnvironment) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Both variables are overridden, since the session running the tests may have its own.
        test::ScopedEnv type("XDG_SESSION_TYPE", c.session_type);
        test::ScopedEnv display("WAYLAND_DISPLAY", c.wayland_display);
        EXPECT_EQ(is_wayland_session(), c.wayland);
    }
}

}  // namespace
}  // namespace tolvarin::platform
