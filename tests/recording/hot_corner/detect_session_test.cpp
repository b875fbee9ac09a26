/*
 * Checks how the session kind follows from XDG_SESSION_TYPE and WAYLAND_DISPLAY, and which support
 * that kind then gets. The table cases hand detect_session a lookup over a map, so the environment
 * of the machine has no say in them. One test calls it without a lookup and sets the real
 * variables instead.
 */
#include "recording/hot_corner/session_kind.h"

#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "recording/hot_corner/unsupported_reason.h"
#include "support/scoped_env.h"

namespace tolvarin::hot_corner {
namespace {

// The lookup owns its map, so it outlives the argument it was made from. A name that is not in the
// map gives nullopt, which stands for an unset variable.
EnvLookup table(std::map<std::string, std::string> values) {
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        auto it = values.find(std::string(name));
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(DetectSession, DecidesFromTheTwoVariables) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        SessionKind expected;
    };
    // A valid display name decides for Wayland whatever the type says. Without one the type has to
    // match exactly: "x11 " with its blank ends as Other, not X11.
    const Case cases[] = {
        {"nothing set", {}, SessionKind::Other},
        {"wayland type", {{"XDG_SESSION_TYPE", "wayland"}}, SessionKind::Wayland},
        {"x11 type", {{"XDG_SESSION_TYPE", "x11"}}, SessionKind::X11},
        {"wayland display wins over x11", {{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-0"}},
         SessionKind::Wayland},
        {"empty wayland display", {{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", ""}}, SessionKind::X11},
        {"wayland display alone", {{"WAYLAND_DISPLAY", "wayland-0"}}, SessionKind::Wayland},
        {"empty type", {{"XDG_SESSION_TYPE", ""}}, SessionKind::Other},
        {"empty type, wayland display", {{"XDG_SESSION_TYPE", ""}, {"WAYLAND_DISPLAY", "w"}}, SessionKind::Wayland},
        {"type is case-sensitive", {{"XDG_SESSION_TYPE", "Wayland"}}, SessionKind::Other},
        {"x11 with a blank", {{"XDG_SESSION_TYPE", "x11 "}}, SessionKind::Other},
        {"tty", {{"XDG_SESSION_TYPE", "tty"}}, SessionKind::Other},
        {"invalid display counts as unset", {{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "\xff\xfe"}},
         SessionKind::X11},
        {"invalid type counts as unset", {{"XDG_SESSION_TYPE", "\xc3"}}, SessionKind::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detect_session(table(c.env)), c.expected);
    }
}

TEST(DetectSession, ReadsThisProcesssEnvironment) {
    test::ScopedEnv type("XDG_SESSION_TYPE", "x11");
    // On a Wayland desktop the inherited display name would otherwise win over the x11 type set
    // above.
    test::ScopedEnv display("WAYLAND_DISPLAY", std::nullopt);
    EXPECT_EQ(detect_session(), SessionKind::X11);
    test::ScopedEnv wayland("XDG_SESSION_TYPE", "wayland");
    EXPECT_EQ(detect_session(), SessionKind::Wayland);
}

TEST(HotCornerSupport, OnlyWaylandIsUnsupported) {
    EXPECT_EQ(support_for(SessionKind::Wayland),
              (HotCornerSupport{.supported = false, .reason = UnsupportedReason::Wayland}));
    // A default HotCornerSupport means supported, without a reason.
    EXPECT_EQ(support_for(SessionKind::X11), HotCornerSupport{});
    EXPECT_EQ(support_for(SessionKind::Other), HotCornerSupport{});
    EXPECT_EQ(unsupported_reason_wire(UnsupportedReason::Wayland), "wayland");
    EXPECT_EQ(unsupported_reason_wire(UnsupportedReason::Platform), "platform");
}

}  // namespace
}  // namespace tolvarin::hot_corner
