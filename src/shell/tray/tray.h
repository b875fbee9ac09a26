#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/spawn.h"
#include "core/error/result.h"
#include "core/settings/settings.h"
#include "recording/quick/quick_controller.h"
#include "recording/quick/quick_core.h"
#include "recording/recorder/recording_status.h"
#include "shell/tray/tray_host.h"
#include "shell/tray/tray_item.h"
#include "shell/tray/tray_tooltip.h"

namespace tolvarin::shell::tray {

// What the tray works with besides its icon.
struct TrayParts {
    std::shared_ptr<quick::QuickController> controller;  // none: Quit ends the program at once
    std::shared_ptr<quick::QuickCore> core;
    // Runs a job on the main thread later; an error once the loop has ended.
    std::function<Result<void>(std::move_only_function<void()>)> post;
    // Runs a blocking task on a thread of its own.
    Spawn spawn;
    // Both callable from any thread: bring the main window up; end the
    // program with status 0.
    std::function<void()> show_main;
    std::function<void()> exit;
    // A desktop notice (title, text), from any thread; none: no notice.
    std::function<void(const std::string&, const std::string&)> notify = {};
    // How long a start from the menu may take before the notice says that
    // it still waits.
    std::chrono::milliseconds slow_start = std::chrono::seconds(5);
    // Told on the main thread the moment Quit is asked, before its stop
    // begins: the program's end counts its bound from then, so that a stop
    // that waits on a sound server is within it.
    std::function<void()> quitting = {};
};

// The notice of a start from the menu that has not come back: the pill
// shows only once the recording runs, so a start that waits on a sound
// server that stopped answering would otherwise show nothing at all.
inline constexpr std::string_view kSlowStartTitle = "The recording has not started yet";
inline constexpr std::string_view kSlowStartText = "Tolvarin is still waiting for the sound server.";

// The tray icon and its menu: keeps them in step with the recorder and the
// pipeline, and carries out the menu's entries off the main thread.
class Tray : public std::enable_shared_from_this<Tray> {
    struct Token {
        explicit Token() = default;
    };

public:
    static std::shared_ptr<Tray> create(std::shared_ptr<TrayHost> host, TrayParts parts);
    Tray(Token, std::shared_ptr<TrayHost> host, TrayParts parts) : host_(std::move(host)), parts_(std::move(parts)) {}

    // Main thread, once at start-up, while nothing records yet. `pipeline`
    // is the news already known (a job that failed during the recovery at
    // start-up). An error of the platform ends start-up.
    Result<void> install(const Settings& settings, const recording::recorder::RecordingStatus& status,
                         const TrayPipeline& pipeline = {});

    // Any thread. The project listing reads the disk here; only the new menu
    // and tooltip go to the main thread. Failures leave the old ones.
    void refresh(const recording::recorder::RecordingStatus& status, const Settings& settings,
                 const TrayPipeline& pipeline);

    // Main thread: the menu item `id` was chosen. Ids that are no tray
    // entry do nothing; the others run as a task nobody waits for.
    void activated(std::string_view id);

    // Any thread: stops a running recording on a task, then ends the
    // program; at once when there is no controller yet or no task can be
    // had.
    void quit();

private:
    // Starts the entry's task; an error when none could be started.
    Result<void> run(TrayItem item);

    const std::shared_ptr<TrayHost> host_;
    const TrayParts parts_;
};

}  // namespace tolvarin::shell::tray
