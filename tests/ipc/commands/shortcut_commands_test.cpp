/*
 * Calls the shortcut, hot-corner, login-item and welcome commands by name through a dispatcher,
 * compares their JSON answers, then checks the state behind them: saved settings, held keys, the
 * autostart file, window calls. The fixture builds the dispatcher on first use, with one fake
 * registrar shared by both shortcuts, so a clash between them or a key left held shows up there.
 * Whatever a test wants different must be in place before that first use. Whole answers are
 * compared as text, so field order and spacing count.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/core_fixture.h"
#include "core/platform/xdg_autostart.h"
#include "fakes/fake_cursor_probe.h"
#include "fakes/fake_registrar.h"
#include "ipc/commands/command_test_support.h"
#include "ipc/shortcuts/quick_start_shortcut.h"
#include "ipc/shortcuts/screenshot_shortcut.h"

namespace tolvarin::test {
namespace {

namespace fs = std::filesystem;

// Stands in for the application's windows. It notes just the two calls that finishing the welcome
// makes, in the order they arrive; opening the settings reports success and menu commands are
// dropped, so neither leaves a trace in calls().
class RecordingWindows final : public ipc::WindowPorts {
public:
    Result<void> open_settings(const std::optional<std::string>&) override { return {}; }
    void menu_command(std::string_view) override {}
    void hide_welcome() override { record("hide_welcome"); }
    void show_main() override { record("show_main"); }
    // Returns a copy made under the lock, so a test can compare the list while another thread may
    // still be recording.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void record(const char* name) {
        std::lock_guard lock(mutex_);
        calls_.emplace_back(name);
    }
    // Mutable so that the const calls() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// The settings window's services over a core of fakes: the shortcuts on a
// fake registrar, the hot corner on a fake pointer, the login item as a
// real autostart entry in the test's folder.
struct ShortcutAndLoginCommands : ::testing::Test, CoreFixture {
    // Declared before mgr, whose initializer passes it on; members are initialized in the order
    // they are declared.
    std::shared_ptr<FakeRegistrar> registrar = std::make_shared<FakeRegistrar>();
    std::shared_ptr<shortcut::ShortcutManager> mgr = std::make_shared<shortcut::ShortcutManager>(registrar);
    // Stays null until d() runs, because its starting keys come from the settings of a core that
    // does not exist yet.
    std::shared_ptr<shortcut::ScreenshotShortcut> ss;
    std::shared_ptr<RecordingWindows> windows = std::make_shared<RecordingWindows>();
    // Built from the fixture's own folder, which the CoreFixture base sets up before this member,
    // so the real autostart code writes inside the test's folder and not in the user's
    // configuration.
    fs::path autostart_dir = dir / "config" / "autostart";
    // Handed to the hot-corner runtime when d() builds the dispatcher. A test that changes it must
    // do so first, or drop the dispatcher to have it read again.
    hot_corner::HotCornerSupport support;
    std::unique_ptr<ipc::CommandDispatcher> dispatcher;

    // Builds the services once and returns the same dispatcher afterwards, so state carries over
    // from one command to the next within a test. The order matters: the core supplies the saved
    // texts, the quick-start keys are registered from them, and the dispatcher then takes shared
    // pointers to the finished parts.
    ipc::CommandDispatcher& d() {
        if (dispatcher) return *dispatcher;
        // A core the test has already made is kept, which lets a test look at the settings before
        // its first command.
        if (!core) make();
        (void)mgr->init(core->settings().shortcut, *core->sink());
        ss = std::make_shared<shortcut::ScreenshotShortcut>(registrar, core->settings().screenshot_shortcut);
        dispatcher = std::make_unique<ipc::CommandDispatcher>(ipc::CommandServices{
            .core = core,
            .login = std::make_shared<autostart::XdgAutostart>(autostart_dir, "/opt/Tolvarin/tolvarin"),
            .mgr = mgr,
            .ss = ss,
            .rt = std::make_shared<hot_corner::HotCornerRuntime>(std::make_shared<FakeCursorProbe>(), support, [] {}),
            .windows = windows,
        });
        return *dispatcher;
    }
};

// The status before any change. It says registered because d() runs init on the manager, which
// takes the keys at once.
constexpr const char* kDefaultQuick = R"({"accelerator":"CommandOrControl+Shift+Space","registered":true,"error":null,"way":"hotkey","command":null})";
// Not registered, and yet no error: d() constructs the screenshot shortcut without activating it,
// so its keys are known but not held.
constexpr const char* kDefaultShot = R"({"accelerator":"Control+Shift+S","registered":false,"error":null,"way":"hotkey","command":null})";

// Each step sends one change and then reads both statuses, so a change to one shortcut that
// disturbs the other is noticed as well.
TEST_F(ShortcutAndLoginCommands, ShortcutChangesAndTheirStatus) {
    // Has to come before the steps: the fourth and sixth ask for Alt+F9, one per shortcut, and
    // both must be refused because the registrar counts it as held by someone else.
    registrar->take_elsewhere("Alt+F9");
    struct Step {
        const char* name;
        const char* command;
        const char* args;
        std::string answer;  // the whole JSON answer
        // The full shortcut_status answer expected after the step, whether the change was accepted
        // or refused.
        std::string quick_status;
        std::string shot_status;
    };
    // The steps run in this order on one dispatcher and build on each other. The third saves
    // Alt+Space and the fifth Alt+S, so the refusals after them must leave exactly those two in
    // the statuses. The first two show that clashes are found by keys and not by spelling:
    // ctrl+shift+s collides with the saved Control+Shift+S, while the message repeats the text as
    // it was sent.
    const Step steps[] = {
        {"the quick-start shortcut takes the screenshot keys", "set_shortcut", R"({"accelerator":"ctrl+shift+s"})",
         R"({"code":"shortcut_invalid","message":"ctrl+shift+s is already the screenshot shortcut"})", kDefaultQuick,
         kDefaultShot},
        {"the screenshot shortcut takes the quick-start keys", "set_screenshot_shortcut",
         R"({"accelerator":"CommandOrControl+Shift+Space"})",
         R"({"code":"shortcut_invalid","message":"CommandOrControl+Shift+Space is already the quick-start shortcut"})",
         kDefaultQuick, kDefaultShot},
        {"blanks are trimmed", "set_shortcut", R"({"accelerator":"  Alt+Space  "})",
         R"({"accelerator":"Alt+Space","registered":true,"error":null,"way":"hotkey","command":null})",
         R"({"accelerator":"Alt+Space","registered":true,"error":null,"way":"hotkey","command":null})", kDefaultShot},
        {"held by another program", "set_shortcut", R"({"accelerator":"Alt+F9"})",
         R"({"code":"shortcut_unavailable","message":"Could not register Alt+F9: another app may be using it"})",
         R"({"accelerator":"Alt+Space","registered":true,"error":null,"way":"hotkey","command":null})", kDefaultShot},
        {"the screenshot keys outside a recording", "set_screenshot_shortcut", R"({"accelerator":"Alt+S"})",
         R"({"accelerator":"Alt+S","registered":false,"error":null,"way":"hotkey","command":null})",
         R"({"accelerator":"Alt+Space","registered":true,"error":null,"way":"hotkey","command":null})",
         R"({"accelerator":"Alt+S","registered":false,"error":null,"way":"hotkey","command":null})"},
        {"the screenshot keys held elsewhere", "set_screenshot_shortcut", R"({"accelerator":"Alt+F9"})",
         R"({"code":"shortcut_unavailable","message":"Could not register Alt+F9: another app may be using it"})",
         R"({"accelerator":"Alt+Space","registered":true,"error":null,"way":"hotkey","command":null})",
         R"({"accelerator":"Alt+S","registered":false,"error":null,"way":"hotkey","command":null})"},
        {"a text without a key", "set_shortcut", R"({"accelerator":"Control+Shift"})",
         R"({"code":"shortcut_invalid","message":"Control+Shift is not a valid shortcut"})",
         R"({"accelerator":"Alt+Space","registered":true,"error":null,"way":"hotkey","command":null})",
         R"({"accelerator":"Alt+S","registered":false,"error":null,"way":"hotkey","command":null})"},
        {"an empty text", "set_shortcut", R"({"accelerator":""})",
         R"({"code":"shortcut_invalid","message":"The shortcut is empty"})",
         R"({"accelerator":"Alt+Space","registered":true,"error":null,"way":"hotkey","command":null})",
         R"({"accelerator":"Alt+S","registered":false,"error":null,"way":"hotkey","command":null})"},
        {"control characters are refused, not echoed", "set_shortcut", R"({"accelerator":"Control+\u001b[31mX\r\n"})",
         R"({"code":"shortcut_invalid","message":"A shortcut must not contain control characters"})",
         R"({"accelerator":"Alt+Space","registered":true,"error":null,"way":"hotkey","command":null})",
         R"({"accelerator":"Alt+S","registered":false,"error":null,"way":"hotkey","command":null})"},
        // Names are trimmed of blanks: without the refusal this would be
        // saved as Ctrl+X with its line break.
        {"a line break inside", "set_shortcut", R"({"accelerator":"Ctrl+\r\nX"})",
         R"({"code":"shortcut_invalid","message":"A shortcut must not contain control characters"})",
         R"({"accelerator":"Alt+Space","registered":true,"error":null,"way":"hotkey","command":null})",
         R"({"accelerator":"Alt+S","registered":false,"error":null,"way":"hotkey","command":null})"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const Called r = call(d(), s.command, s.args);
        // Tells an unknown command name apart from a wrong answer; without a handled call the
        // comparisons below would mean nothing.
        ASSERT_TRUE(r.handled);
        EXPECT_EQ(r.answer.json, s.answer);
        // Read through the command and not from the manager, so the status the settings window
        // would get is what is checked.
        EXPECT_EQ(call(d(), "shortcut_status").answer.json, s.quick_status);
        EXPECT_EQ(call(d(), "screenshot_shortcut_status").answer.json, s.shot_status);
    }
    // The saved texts are those of the last accepted changes; none of the refusals that followed
    // was written.
    EXPECT_EQ(core->settings().shortcut, "Alt+Space");
    EXPECT_EQ(core->settings().screenshot_shortcut, "Alt+S");
    // Only the quick-start keys stay held outside a recording.
    EXPECT_EQ(registrar->held_count(), 1u);
    // Together with the count of one, this shows that the default keys were released when
    // Alt+Space took over, and that Alt+S, accepted in the fifth step, was not kept.
    EXPECT_TRUE(registrar->holds("Alt+Space"));
}

// Where the hot corner is not supported, turning it on is refused and nothing is saved, but a
// configuration that leaves it off is still accepted, with its corner and modifier. The status
// answers in either case and carries the reason.
TEST_F(ShortcutAndLoginCommands, HotCornerStatusAndChangesOnEitherKindOfSession) {
    struct Case {
        const char* name;
        bool supported;
        const char* cfg;
        std::string answer;
        // The hot_corner_status answer afterwards. For the refused case it is the default top-left
        // and alt, not the bottom-right and shift that were sent.
        std::string status_after;
    };
    const Case cases[] = {
        {"supported", true, R"({"enabled":true,"corner":"bottom-right","modifier":"shift"})",
         R"({"supported":true,"reason":null,"config":{"enabled":true,"corner":"bottom-right","modifier":"shift"}})",
         R"({"supported":true,"reason":null,"config":{"enabled":true,"corner":"bottom-right","modifier":"shift"}})"},
        {"Wayland, on", false, R"({"enabled":true,"corner":"bottom-right","modifier":"shift"})",
         R"({"code":"hot_corner_unsupported","message":"Hot corner is not available on this system"})",
         R"({"supported":false,"reason":"wayland","config":{"enabled":false,"corner":"top-left","modifier":"alt"}})"},
        {"Wayland, off", false, R"({"enabled":false,"corner":"top-right","modifier":"cmd"})",
         R"({"supported":false,"reason":"wayland","config":{"enabled":false,"corner":"top-right","modifier":"cmd"}})",
         R"({"supported":false,"reason":"wayland","config":{"enabled":false,"corner":"top-right","modifier":"cmd"}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both have to go: d() returns an existing dispatcher unchanged and keeps an existing
        // core. Each case therefore starts on a new core and does not see the corner saved by the
        // one before.
        dispatcher.reset();
        core.reset();
        // Set before the d() call below, which passes it to the new runtime.
        support = c.supported ? hot_corner::HotCornerSupport{}
                              : hot_corner::HotCornerSupport{.supported = false,
                                                             .reason = hot_corner::UnsupportedReason::Wayland};
        // The case holds the inner object; the command expects it under cfg, so the arguments
        // become {"cfg":{"enabled":true,...}}.
        EXPECT_EQ(call(d(), "set_hot_corner", std::string(R"({"cfg":)") + c.cfg + "}").answer.json, c.answer);
        EXPECT_EQ(call(d(), "hot_corner_status").answer.json, c.status_after);
    }
}

// Follows the login item through off, on, on again, off and off again, then through a folder that
// cannot be used. The answers carry the resulting state as JSON text, true or false.
TEST_F(ShortcutAndLoginCommands, TheLoginItemIsAnAutostartEntry) {
    const fs::path entry = autostart_dir / autostart::kDesktopFileName;
    // Nothing has been written yet, and the missing entry counts as off, not as an error.
    EXPECT_EQ(call(d(), "autostart_status").answer, (ipc::Answer{true, "false"}));
    // Enabling twice leaves one entry and answers true both times.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(call(d(), "set_autostart", R"({"enabled":true})").answer, (ipc::Answer{true, "true"}));
    }
    // Looks at the disk itself, so the answer true is backed by a real file.
    EXPECT_TRUE(fs::is_regular_file(entry));
    EXPECT_EQ(call(d(), "autostart_status").answer, (ipc::Answer{true, "true"}));
    EXPECT_EQ(call(d(), "set_autostart", R"({"enabled":false})").answer, (ipc::Answer{true, "false"}));
    EXPECT_FALSE(fs::exists(entry));
    // Turning off what is already off succeeds too; the missing file is no failure.
    EXPECT_EQ(call(d(), "set_autostart", R"({"enabled":false})").answer, (ipc::Answer{true, "false"}));

    // A file where the autostart folder belongs.
    fs::remove_all(autostart_dir);
    // The folder had to be removed first, since a file cannot be written over it. With a plain
    // file at this path no entry can be created below it, which makes both commands that follow
    // fail.
    write_file(autostart_dir, "not a folder");
    const Called on = call(d(), "set_autostart", R"({"enabled":true})");
    EXPECT_FALSE(on.answer.ok);
    // Just the fixed start of the message is compared; the full answer is printed if it does not
    // match.
    EXPECT_TRUE(on.answer.json.starts_with(R"({"code":"io_error","message":"Could not turn on opening at login: )"))
        << on.answer.json;
    // Reading fails here as well and must say so. Answering false would pass off an unreadable
    // login item as one that is turned off.
    const Called status = call(d(), "autostart_status");
    EXPECT_TRUE(status.answer.json.starts_with(R"({"code":"io_error","message":"Could not read the login item: )"))
        << status.answer.json;
}

// The second run starts with onboarding already saved and must still hide the one window and show
// the other, in that order.
TEST_F(ShortcutAndLoginCommands, FinishWelcomeSavesOnboardingAndShowsTheMainWindowEachTime) {
    // Called here so that the settings can be read before the first command; d() then uses this
    // core.
    make();
    ASSERT_FALSE(core->settings().onboarded);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(call(d(), "finish_welcome").answer, (ipc::Answer{true, "null"}));
    EXPECT_TRUE(core->settings().onboarded);
    EXPECT_EQ(windows->calls(), (std::vector<std::string>{"hide_welcome", "show_main", "hide_welcome", "show_main"}));
}

}  // namespace
}  // namespace tolvarin::test
