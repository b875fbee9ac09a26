/*
 * Checks how microphone and screen recording access are reported and when a request really asks
 * the user. Screen recording follows from the session, X11 or Wayland, and the microphone from the
 * state its permission object gives. The first test goes through environment variables and the
 * system microphone; the later ones use a fake microphone, and the request test passes the session
 * in as a flag. Answers are compared partly as JSON, since the exact words matter to whoever reads
 * them.
 */
#include "recording/permissions/permissions.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "fakes/fake_mic_permission.h"
#include "fakes/recording_logger.h"
#include "recording/permissions/system_mic_permission.h"
#include "support/scoped_env.h"

namespace tolvarin {
namespace {

using Opt = std::optional<std::string>;

TEST(PermissionsStatus, SessionDecidesScreenRecording) {
    struct Case {
        const char* name;
        Opt session_type;
        Opt wayland_display;
        const char* json;
    };
    // A Wayland display decides against screen recording even when the session type says x11. With
    // neither variable given, the session counts as one that can record.
    const Case cases[] = {
        {"x11", Opt("x11"), std::nullopt, R"({"microphone":"granted","screenRecording":"granted"})"},
        {"no session type", std::nullopt, std::nullopt, R"({"microphone":"granted","screenRecording":"granted"})"},
        {"wayland", Opt("wayland"), Opt("wayland-0"), R"({"microphone":"granted","screenRecording":"denied"})"},
        {"wayland display only", std::nullopt, Opt("wayland-1"),
         R"({"microphone":"granted","screenRecording":"denied"})"},
        {"x11 type but a wayland display", Opt("x11"), Opt("wayland-0"),
         R"({"microphone":"granted","screenRecording":"denied"})"},
    };
    SystemMicPermission mic;
    test::RecordingLogger log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both variables are overridden for every case, so the desktop session running the tests
        // does not affect the result. The overrides must outlive the calls below.
        test::ScopedEnv type("XDG_SESSION_TYPE", c.session_type);
        test::ScopedEnv display("WAYLAND_DISPLAY", c.wayland_display);
        // Comparing the whole text also fixes the key names and their order.
        EXPECT_EQ(json::dump_compact(to_json(permissions::status(mic))), c.json);
        // Asking changes nothing on Linux, and never waits.
        for (PermissionKind kind : {PermissionKind::Microphone, PermissionKind::ScreenRecording}) {
            EXPECT_EQ(json::dump_compact(to_json(permissions::request(kind, mic, log))), c.json);
        }
    }
}

TEST(PermissionsStatus, MicrophoneAccessOfEachState) {
    struct Case {
        MicAuthorization state;
        const char* wire;
    };
    // Four states map to three words: Restricted reads as denied, so the wire does not tell it
    // from a user's refusal.
    const Case cases[] = {
        {MicAuthorization::Authorized, "granted"},
        {MicAuthorization::Denied, "denied"},
        {MicAuthorization::Restricted, "denied"},
        {MicAuthorization::NotDetermined, "notAsked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wire);
        test::FakeMicPermission mic(c.state);
        const PermissionsStatus s = permissions::status(mic, false);
        EXPECT_EQ(access_wire(s.microphone), c.wire);
        // The value depends on the session and is checked in the other tests; here it just has to
        // be present.
        ASSERT_TRUE(s.screen_recording.has_value());
    }
}

TEST(PermissionsRequest, AsksOnlyWhereAskingCanHelp) {
    struct Case {
        const char* name;
        PermissionKind kind;
        MicAuthorization state;
        // What the fake user replies; nullopt means that no reply comes and the state stays as it
        // was.
        std::optional<MicAuthorization> user_answer;
        bool wayland;
        int requests;
        std::size_t log_lines;
        Access microphone_after;
        Access screen_after;
    };
    // Only a microphone in state NotDetermined leads to a request, and it counts even if no answer
    // comes. Denied or restricted access writes one log line instead, and granted access does
    // neither. Screen recording makes no microphone request: it logs one line under Wayland and
    // none under X11. The denied microphone row also runs under Wayland yet expects one line, so
    // just the kind asked for is logged.
    const Case cases[] = {
        {"microphone never asked, user allows", PermissionKind::Microphone, MicAuthorization::NotDetermined,
         MicAuthorization::Authorized, false, 1, 0, Access::Granted, Access::Granted},
        {"microphone never asked, user refuses", PermissionKind::Microphone, MicAuthorization::NotDetermined,
         MicAuthorization::Denied, false, 1, 0, Access::Denied, Access::Granted},
        {"microphone never asked, no answer", PermissionKind::Microphone, MicAuthorization::NotDetermined,
         std::nullopt, false, 1, 0, Access::NotAsked, Access::Granted},
        {"microphone restricted", PermissionKind::Microphone, MicAuthorization::Restricted, std::nullopt, false, 0,
         1, Access::Denied, Access::Granted},
        {"microphone denied", PermissionKind::Microphone, MicAuthorization::Denied, std::nullopt, true, 0, 1,
         Access::Denied, Access::Denied},
        {"microphone allowed", PermissionKind::Microphone, MicAuthorization::Authorized, std::nullopt, false, 0, 0,
         Access::Granted, Access::Granted},
        {"screen under x11", PermissionKind::ScreenRecording, MicAuthorization::NotDetermined, std::nullopt, false,
         0, 0, Access::NotAsked, Access::Granted},
        {"screen under wayland", PermissionKind::ScreenRecording, MicAuthorization::Authorized, std::nullopt, true, 0,
         1, Access::Granted, Access::Denied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake and a new logger per case let both counts start at zero.
        test::FakeMicPermission mic(c.state, c.user_answer);
        test::RecordingLogger log;
        // The status returned must already include the user's answer: NotDetermined with an
        // Authorized reply comes back as Granted.
        const PermissionsStatus s = permissions::request(c.kind, mic, c.wayland, log);
        EXPECT_EQ(mic.requests(), c.requests);
        EXPECT_EQ(log.lines().size(), c.log_lines);
        EXPECT_EQ(s.microphone, c.microphone_after);
        EXPECT_EQ(s.screen_recording, c.screen_after);
    }
}

TEST(PermissionKind, WireStringsRoundTrip) {
    for (PermissionKind kind : {PermissionKind::Microphone, PermissionKind::ScreenRecording}) {
        EXPECT_EQ(parse_permission_kind(permission_kind_wire(kind)), kind);
    }
    // The round trip would pass with any matching pair of strings, so this pins the actual
    // spelling.
    EXPECT_EQ(permission_kind_wire(PermissionKind::ScreenRecording), "screenRecording");
    EXPECT_FALSE(parse_permission_kind("camera").has_value());
    // Matching is case-sensitive: the wire word is "microphone".
    EXPECT_FALSE(parse_permission_kind("Microphone").has_value());
}

}  // namespace
}  // namespace tolvarin
