// Quit on the real program while a file dialog is open, or GTK's question
// inside the save dialog whether to replace a file: the program ends within
// Quit's bound with status 0, and the dialog's command hears that the user
// cancelled. The question runs a main loop of its own inside the program's,
// which held every end of the program until it was answered; the save
// dialog left its command's worker waiting until the bound.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/notices/sbom_url.h"
#include "shell/config/app_identity.h"
#include "shell/desktop/desktop_session.h"
#include "support/status_notifier_watcher.h"
// Last: X11's macros would rewrite what follows.
#include "shell/desktop/x_driver.h"

namespace tolvarin::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kDialogProgram = TOLVARIN_PROBE_APP;

// Quit's bound is ten seconds; the other ten are room for a busy machine.
// An end that waited on the dialog's command names it in the log as still
// running, and one held by the question does not end at all.
constexpr auto kQuitEnds = 20s;

enum class Dialog { Save, ReplaceQuestion, Open };
enum class Ask { TrayQuit, Signal };

// What the page does at start for each dialog: the About pane's Save SBOM
// (a command whose worker waits for the save dialog), or the import sheet's
// file dialog (the shell's own command).
const char* project_for(Dialog dialog) {
    return dialog == Dialog::Open ? "probe opens a file dialog" : "probe calls save_sbom";
}

const char* title_of(Dialog dialog) { return dialog == Dialog::Open ? "Choose audio" : "Save SBOM"; }

TEST(QuitWithADialogOpen, EndsWithinTheBoundAndTheDialogsCommandHearsCancelled) {
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    const fs::path settings = desktop.home() / ".config/tolvarin/settings.json";
    fs::create_directories(settings.parent_path());
    write_file(settings, R"({"onboarded": true})");
    // The save dialog starts in Downloads with the SBOM's name, which a file
    // there already has.
    const fs::path existing = desktop.home() / "Downloads" / notices::sbom_file_name(shell::kVersionText);
    fs::create_directories(existing.parent_path());
    write_file(existing, "kept");
    StatusNotifierWatcher watcher(desktop.bus_address());
    XDriver x(desktop.display());

    struct Case {
        const char* name;
        Dialog dialog;
        Ask ask;
    };
    const Case cases[] = {
        {"the save dialog, Quit in the tray", Dialog::Save, Ask::TrayQuit},
        {"the save dialog, the session's end", Dialog::Save, Ask::Signal},
        {"the question whether to replace, Quit in the tray", Dialog::ReplaceQuestion, Ask::TrayQuit},
        {"the question whether to replace, the session's end", Dialog::ReplaceQuestion, Ask::Signal},
        {"the page's file dialog, Quit in the tray", Dialog::Open, Ask::TrayQuit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (Dialog d : {Dialog::Save, Dialog::Open}) fs::remove(desktop.library() / project_for(d));
        fs::create_directories(desktop.library() / project_for(c.dialog));
        const std::size_t before = read_file(desktop.log()).size();
        const auto log = [&] { return read_file(desktop.log()).substr(before); };
        const std::size_t registered = watcher.registrations().size();

        const pid_t program = desktop.launch(kDialogProgram);
        ASSERT_TRUE(desktop.runs_as_the_instance(program));
        ASSERT_TRUE(DesktopSession::wait_for([&] { return watcher.registrations().size() > registered; }, 90s))
            << log();
        const auto item = watcher.registrations().back();
        const auto dialog = x.wait_window(title_of(c.dialog), 60s);
        ASSERT_TRUE(dialog) << log();
        if (c.dialog == Dialog::ReplaceQuestion) {
            // Save with the suggested name: GTK asks whether to replace the
            // file, in a window of its own.
            const std::size_t shown = x.shown_windows_of(program);
            x.focus(*dialog);
            x.chord({XK_Return});
            ASSERT_TRUE(DesktopSession::wait_for([&] { return x.shown_windows_of(program) > shown; }, 20s))
                << "no question\n" << log();
        }

        const std::size_t asked = read_file(desktop.log()).size();
        if (c.ask == Ask::TrayQuit) {
            ASSERT_TRUE(DesktopSession::wait_for([&] { return watcher.click(item, "Quit"); }, 30s)) << log();
        } else {
            ASSERT_EQ(::kill(program, SIGTERM), 0);
        }
        const auto status = desktop.wait_exit(program, kQuitEnds);
        const std::string after = read_file(desktop.log()).substr(asked);
        ASSERT_TRUE(status.has_value()) << "still running " << kQuitEnds.count() << " s after Quit\n" << after;
        EXPECT_EQ(*status, 0) << after;
        EXPECT_EQ(after.find("still running:"), std::string::npos) << after;
        // The question was answered as closed, not as Replace.
        EXPECT_EQ(read_file(existing), "kept");
    }
}

}  // namespace
}  // namespace tolvarin::test
