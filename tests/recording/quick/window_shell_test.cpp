/*
 * Checks how WindowShell turns show and hide requests into window operations, in which order, and
 * what it does when something is missing or fails. The fake windows log each operation as text, so
 * a test compares whole sequences. The popup goes to the monitor under the cursor at each showing,
 * while the pill is placed on the primary monitor once. Showing and hiding the pill also switches
 * the screenshot hotkey on and off, and only a failure of that hotkey is passed to the core as an
 * error.
 */
#include "recording/quick/window_shell.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_quick_core.h"
#include "fakes/fake_quick_windows.h"

namespace tolvarin::quick {
namespace {

using test::FakeQuickCore;
using test::FakeQuickWindows;
using Calls = std::vector<std::string>;

// Counts the switches and, when given the windows, copies their log at activation, so a test can
// tell what had happened before the hotkey was taken.
class FakeScreenshotShortcut final : public ScreenshotShortcutControl {
public:
    Result<void> activate() override {
        ++activations;
        if (windows) windows_at_activation = windows->calls();
        return answer;
    }
    void deactivate() override { ++deactivations; }

    // Returned by each activation; success unless a test replaces it.
    Result<void> answer;
    std::atomic<int> activations{0};
    std::atomic<int> deactivations{0};
    // When set, what had been asked of these windows at the last activation.
    std::shared_ptr<FakeQuickWindows> windows;
    Calls windows_at_activation;
};

// The two monitors differ in origin, size and scale, so a logged position shows which of them was
// used. This one loses 30 pixels at the bottom, kPrimary 25 at the top, which sends the pill to
// the bottom of the work area.
const windows::Monitor kLeftMonitor{.position = {-1920, 0}, .size = {1920, 1080}, .work_position = {-1920, 0},
                                    .work_size = {1920, 1050}, .scale = 1.0};
const windows::Monitor kPrimary{.position = {0, 0}, .size = {2880, 1800}, .work_position = {0, 25},
                                .work_size = {2880, 1775}, .scale = 2.0};

// The shell with its fakes, ready for a normal showing. The shell's initializer uses the other
// three members, so it must stay declared last.
struct Rig {
    Rig() {
        // Runs after the shell is built, so the shell has to look its windows up when it needs
        // them. The member called windows does not get in the way of windows::PhysicalSize: lookup
        // before :: skips variables.
        windows->add_window("popup", windows::PhysicalSize{400, 300});
        windows->add_window("pill", windows::PhysicalSize{240, 56});
        windows->set_monitor_under_cursor(kLeftMonitor);
        windows->set_primary_monitor(kPrimary);
    }

    std::shared_ptr<FakeQuickWindows> windows = std::make_shared<FakeQuickWindows>();
    std::shared_ptr<FakeQuickCore> core = std::make_shared<FakeQuickCore>();
    std::shared_ptr<FakeScreenshotShortcut> shortcut = std::make_shared<FakeScreenshotShortcut>();
    WindowShell shell{windows, core, shortcut};
};

// x = -1920 + (1920 - 400) / 2 = -1160, and y = 1080 / 4 = 270. A quarter of the work area's 1050
// would give 262, so this also pins that the popup uses the full height.
TEST(WindowShellPopup, CentresOnTheCursorMonitorThenTellsShowsAndFocuses) {
    Rig s;
    s.shell.show_popup();
    EXPECT_EQ(s.windows->calls(),
              (Calls{"move popup -1160,270", "emit popup quick-popup-open", "show popup", "focus popup"}));

    s.windows->clear_calls();
    s.shell.hide_popup();
    EXPECT_EQ(s.windows->calls(), Calls{"hide popup"});
}

// Placement needs both the monitor and the window's size. Without either one only the move is left
// out; the popup still opens where it is.
TEST(WindowShellPopup, KeepsItsPlaceWhenTheGeometryIsUnknown) {
    struct Case {
        const char* name;
        bool monitor_known;
        bool size_known;
    };
    const Case cases[] = {
        {"no monitor under the cursor", false, true},
        {"no window size", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig s;
        if (!c.monitor_known) s.windows->set_monitor_under_cursor(std::nullopt);
        // Adding the window again under the same name replaces its size, here with none.
        if (!c.size_known) s.windows->add_window("popup", std::nullopt);
        s.shell.show_popup();
        EXPECT_EQ(s.windows->calls(), (Calls{"emit popup quick-popup-open", "show popup", "focus popup"}));
    }
}

// Without the window not even the open event is sent.
TEST(WindowShellPopup, MissingWindowDoesNothing) {
    Rig s;
    s.windows->remove_window("popup");
    s.shell.show_popup();
    s.shell.hide_popup();
    EXPECT_TRUE(s.windows->calls().empty());
}

TEST(WindowShellPill, PlacedInTheWorkAreaOnTheFirstShowingOnly) {
    Rig s;
    s.shell.show_pill();
    // margin = 2.0 × 16; x = 2880 − 240 − 32; below the top bar's menus, at
    // the work area's bottom: y = 25 + 1775 − 56 − 32.
    EXPECT_EQ(s.windows->calls(), (Calls{"move pill 2608,1712", "show pill"}));

    s.windows->clear_calls();
    s.shell.hide_pill();
    s.shell.show_pill();
    EXPECT_EQ(s.windows->calls(), (Calls{"hide pill", "show pill"}));
}

// The first showing uses up the one placement even when it could not be worked out, so the pill
// does not jump at a later showing.
TEST(WindowShellPill, FailedFirstPlacementIsNotRetried) {
    struct Case {
        const char* name;
        bool monitor_known;
        bool size_known;
    };
    const Case cases[] = {
        {"no primary monitor", false, true},
        {"no window size", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig s;
        if (!c.monitor_known) s.windows->set_primary_monitor(std::nullopt);
        if (!c.size_known) s.windows->add_window("pill", std::nullopt);
        s.shell.show_pill();

        // The geometry is there by the second showing; the pill stays put.
        s.windows->set_primary_monitor(kPrimary);
        s.windows->add_window("pill", windows::PhysicalSize{240, 56});
        s.shell.show_pill();
        EXPECT_EQ(s.windows->calls(), (Calls{"show pill", "show pill"}));
    }
}

// A showing with no window to show does not count as the first one, and it does not take the
// hotkey either.
TEST(WindowShellPill, ShowingWithoutAWindowKeepsTheFirstPlacementForLater) {
    Rig s;
    s.windows->remove_window("pill");
    s.shell.show_pill();
    EXPECT_TRUE(s.windows->calls().empty());
    EXPECT_EQ(s.shortcut->activations, 0);

    s.windows->add_window("pill", windows::PhysicalSize{240, 56});
    s.shell.show_pill();
    EXPECT_EQ(s.windows->calls(), (Calls{"move pill 2608,1712", "show pill"}));
}

TEST(WindowShellPill, ScreenshotHotkeyFollowsThePill) {
    Rig s;
    // Shares the log with the shortcut, which copies it at activation.
    s.shortcut->windows = s.windows;
    s.shell.show_pill();
    EXPECT_EQ(s.shortcut->activations, 1);
    // Held before the pill is placed or shown, so a press made on seeing
    // the pill is already ours.
    EXPECT_TRUE(s.shortcut->windows_at_activation.empty());
    EXPECT_EQ(s.shortcut->deactivations, 0);
    s.shell.hide_pill();
    EXPECT_EQ(s.shortcut->deactivations, 1);

    // Even without the window the hotkey must go with the recording.
    s.windows->remove_window("pill");
    s.shell.hide_pill();
    EXPECT_EQ(s.shortcut->deactivations, 2);
    // The second hide switched the hotkey off but, with no window left, logged no window
    // operation.
    EXPECT_EQ(s.windows->calls(), (Calls{"move pill 2608,1712", "show pill", "hide pill"}));
    EXPECT_TRUE(s.core->errors().empty());
}

// The error is reported, but the pill is placed and shown as usual: it must be visible during a
// recording with or without the hotkey.
TEST(WindowShellPill, FailedHotkeyActivationReachesTheUser) {
    Rig s;
    const AppError taken(AppError::Kind::ShortcutUnavailable, "Control+Shift+S");
    s.shortcut->answer = fail(taken);
    s.shell.show_pill();
    EXPECT_EQ(s.core->errors(), std::vector<AppError>{taken});
    EXPECT_EQ(s.windows->calls(), (Calls{"move pill 2608,1712", "show pill"}));
}

// The shortcut may be handed over after the shell is built. The first show and hide must work
// without one, and they are not made up for later: the counts are 1 each, not 2.
TEST(WindowShellPill, UnmanagedHotkeyUntilHandedOver) {
    auto windows = std::make_shared<FakeQuickWindows>();
    windows->add_window("pill", windows::PhysicalSize{240, 56});
    auto core = std::make_shared<FakeQuickCore>();
    WindowShell shell(windows, core);
    shell.show_pill();
    shell.hide_pill();

    auto shortcut = std::make_shared<FakeScreenshotShortcut>();
    shell.manage_screenshot_shortcut(shortcut);
    shell.show_pill();
    shell.hide_pill();
    EXPECT_EQ(shortcut->activations, 1);
    EXPECT_EQ(shortcut->deactivations, 1);
}

// Failures of window operations are dropped, unlike those of the hotkey, and one failed step does
// not stop the next. The hotkey is still switched on and off once.
TEST(WindowShell, FailingWindowOperationsAreDropped) {
    Rig s;
    s.windows->fail_changes(true);
    s.shell.show_popup();
    s.shell.hide_popup();
    s.shell.show_pill();
    s.shell.hide_pill();
    // Every step was still tried, in order, and nothing reached the user.
    EXPECT_EQ(s.windows->calls(),
              (Calls{"move popup -1160,270", "emit popup quick-popup-open", "show popup", "focus popup",
                     "hide popup", "move pill 2608,1712", "show pill", "hide pill"}));
    EXPECT_EQ(s.shortcut->activations, 1);
    EXPECT_EQ(s.shortcut->deactivations, 1);
    EXPECT_TRUE(s.core->errors().empty());
}

}  // namespace
}  // namespace tolvarin::quick
