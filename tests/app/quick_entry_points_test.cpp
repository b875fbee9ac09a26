/*
 * Runs the quick controller, the hot corner and the two shortcuts against a real core, with a
 * shell that records its calls and a fake cursor probe in place of the desktop. Each test builds a
 * Wiring, which makes the core and stores the hot corner setting before anything is registered.
 * wire() then registers the entry points and makes a controller first if the test has none.
 * Actions pass through the controller to the core, and the tests read the outcome from the
 * controller's state, the shell's call list and the core's status.
 */
#include "app/quick_entry_points.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/core_fixture.h"
#include "app/quick_core_adapter.h"
#include "fakes/app_core_access.h"
#include "fakes/fake_cursor_probe.h"
#include "recording/hot_corner/cursor_samples.h"
#include "recording/quick/recording_shell.h"

namespace tolvarin {
namespace {

using namespace std::chrono_literals;
using Kind = AppError::Kind;
using test::AppCoreAccess;
using test::CoreFixture;

// Activation succeeds each time and is counted, while deactivation leaves no trace, so the count
// never goes down.
class CountingShortcut final : public quick::ScreenshotShortcutControl {
public:
    Result<void> activate() override {
        ++activations;
        return {};
    }
    void deactivate() override {}
    int activations = 0;
};

// The callbacks given to the entry points capture this object, so it must outlive the
// QuickEntryPoints that wire() returns. The tests declare it first for that reason.
struct Wiring {
    CoreFixture f;
    std::shared_ptr<test::RecordingShell> shell = std::make_shared<test::RecordingShell>();
    std::shared_ptr<quick::QuickController> controller;
    std::shared_ptr<test::FakeCursorProbe> probe = std::make_shared<test::FakeCursorProbe>();
    std::shared_ptr<CountingShortcut> screenshot = std::make_shared<CountingShortcut>();
    std::vector<std::string> quick_shortcuts;

    explicit Wiring(HotCornerConfig corner = {}) {
        f.make();
        (void)AppCoreAccess::settings(*f.core).with_locked(
            [&](SettingsStore& s) { return s.update([&](Settings& v) { v.hot_corner = corner; }); });
    }
    void make_controller() {
        controller = quick::QuickController::create(std::make_shared<QuickCoreAdapter>(f.core), shell);
    }
    QuickEntryPoints wire(hot_corner::SessionKind session) {
        if (!controller) make_controller();
        return register_quick_entry_points(
            *f.core, controller,
            QuickEntrySetup{.init_quick_shortcut =
                                [this](const std::string& accelerator, const std::shared_ptr<EventSink>& sink) {
                                    // The quick shortcut must report to the core's own sink, not
                                    // to a second one.
                                    EXPECT_EQ(sink, f.core->sink());
                                    quick_shortcuts.push_back(accelerator);
                                },
                            .make_screenshot_shortcut = [this](const std::string&) { return screenshot; },
                            .probe = probe,
                            .session = session});
    }
};

TEST(QuickEntryPoints, TheHotCornerOpensThePopupThroughTheController) {
    Wiring w(hot_corner::samples::kTopLeftAlt);
    // The cursor is placed before wire(), so the corner watcher finds it there from its first
    // sample.
    w.probe->set_rest(hot_corner::samples::top_left(true));
    QuickEntryPoints points = w.wire(hot_corner::SessionKind::X11);
    EXPECT_EQ(w.quick_shortcuts, (std::vector<std::string>{"CommandOrControl+Shift+Space"}));
    EXPECT_EQ(w.screenshot->activations, 0);
    ASSERT_TRUE(points.hot_corner->supported());
    // The controller takes its new state first and shows the popup after:
    // the shell's call is the end of the step.
    ASSERT_TRUE(w.shell->wait_for_calls(1));
    EXPECT_EQ(w.controller->state(), quick::FsmState::Popup);
    EXPECT_EQ(w.shell->calls(), (std::vector<std::string>{"show_popup"}));
    // Staying in the corner fires no second time.
    ASSERT_TRUE(w.probe->wait_for_calls(w.probe->calls() + 3));
    EXPECT_EQ(w.shell->calls().size(), 1u);
}

TEST(QuickEntryPoints, UnderWaylandTheHotCornerStaysOff) {
    Wiring w(hot_corner::samples::kTopLeftAlt);
    QuickEntryPoints points = w.wire(hot_corner::SessionKind::Wayland);
    EXPECT_FALSE(points.hot_corner->supported());
    EXPECT_EQ(points.hot_corner->reason(), hot_corner::UnsupportedReason::Wayland);
    // Nothing signals that polling did not begin, so the test gives a wrongly started watcher time
    // to show itself.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(w.probe->calls(), 0);
}

TEST(QuickEntryPoints, ARunningRecordingActivatesTheScreenshotShortcutAtOnce) {
    Wiring w;
    ASSERT_TRUE(w.f.core->start().has_value());
    // The returned entry points are dropped at the end of this statement, so the one activation
    // must happen during registration itself.
    w.wire(hot_corner::SessionKind::X11);
    EXPECT_EQ(w.screenshot->activations, 1);
    // The controller started in Recording and shows the pill.
    EXPECT_EQ(w.controller->state(), quick::FsmState::Recording);
    ASSERT_TRUE(w.f.core->discard().has_value());
}

TEST(QuickEntryPoints, TheControllerStartsAndStopsTheCore) {
    Wiring w;
    w.make_controller();
    ASSERT_TRUE(w.controller->submit("Clients", RecordingType::Prompt).has_value());
    EXPECT_TRUE(w.f.core->status().recording);
    EXPECT_EQ(w.f.core->status().project, "Clients");
    EXPECT_EQ(w.f.core->settings().last_type, RecordingType::Prompt);

    auto again = w.controller->submit("Clients", RecordingType::Prompt);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind(), Kind::AlreadyRecording);

    (void)w.controller->dispatch_inner(quick::FsmEvent::Toggle{});
    EXPECT_FALSE(w.f.core->status().recording);
    EXPECT_EQ(w.controller->state(), quick::FsmState::Idle);
    // One show and one hide: the refused second submit added no call to the shell.
    EXPECT_EQ(w.shell->calls(), (std::vector<std::string>{"show_pill", "hide_pill"}));
    // Toggle stopped the recording rather than discarding it, so one job waits in the spawner.
    EXPECT_EQ(w.f.fake.spawner.pending(), 1u);

    // A start the core refuses reaches the sink and leaves nothing shown.
    auto bad = w.controller->submit("a/b", RecordingType::Meeting);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind(), Kind::InvalidProjectName);
    ASSERT_FALSE(w.f.fake.sink->errors().empty());
    EXPECT_EQ(w.f.fake.sink->errors().back().kind(), Kind::InvalidProjectName);
    EXPECT_EQ(w.controller->state(), quick::FsmState::Idle);
}

}  // namespace
}  // namespace tolvarin
