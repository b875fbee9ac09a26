// The settings commands: the remembered project and kind, the library root,
// the screenshot, update, language and pipeline preferences, and the retry
// of a failed recording from the main window, and the build's name and
// version for the settings window's About pane.
#include <string>

#include "core/settings/recording_type.h"
#include "core/settings/screenshot_prefs.h"
#include "core/settings/settings.h"
#include "ipc/commands/command_frame.h"
#include "ipc/commands/core_work.h"

namespace tolvarin::ipc {

namespace {

void get_settings(CommandTask& task) {
    core_work(task, [](AppCore& core) { return core.settings(); });
}

// The project name is kept exactly as sent: only the name rules apply, and
// the project need not exist yet.
void set_last(CommandTask& task) {
    core_work<std::string, RecordingType>(
        task, [](AppCore& core, const std::string& project, RecordingType kind) { return core.set_last(project, kind); },
        "project", "kind");
}

void set_root(CommandTask& task) {
    core_work<std::string>(task, [](AppCore& core, const std::string& root) { return core.set_root(root); }, "root");
}

void set_screenshot_prefs(CommandTask& task) {
    core_work<ScreenshotPlacement, ScreenshotLinks>(
        task,
        [](AppCore& core, ScreenshotPlacement placement, ScreenshotLinks links) {
            return core.set_screenshot_prefs(placement, links);
        },
        "placement", "links");
}

// Only the preference: the updater reads it on its own schedule.
void set_auto_update(CommandTask& task) {
    core_work<bool>(
        task,
        [](AppCore& core, bool enabled) { return core.update_prefs([&](Settings& s) { s.auto_update = enabled; }); },
        "enabled");
}

void set_language(CommandTask& task) {
    core_work<std::string>(
        task, [](AppCore& core, const std::string& language) { return core.set_language(language); }, "language");
}

void set_pipeline_settings(CommandTask& task) {
    core_work<PipelineSettingsInput>(
        task, [](AppCore& core, const PipelineSettingsInput& input) { return core.set_pipeline_settings(input); },
        "input");
}

// Answers once the job is queued; its progress arrives as pipeline events.
// A recording whose transcript exists is written again without its audio.
void retry_pipeline(CommandTask& task) {
    core_work<std::string, std::string>(
        task,
        [](AppCore& core, const std::string& project, const std::string& folder) -> Result<void> {
            auto job = TRY(core.rerun_job(project, folder, false));
            return core.enqueue(std::move(job), false);
        },
        "project", "folder");
}

// Light: answered from the configuration the shell was built with.
void app_info(CommandTask& task) {
    if (!task.need(task.services.app, "app")) return;
    task.respond(value_answer(task.services.app_info));
}

}  // namespace

void add_settings_commands(AsyncBodies& bodies) {
    bodies.emplace("get_settings", &get_settings);
    bodies.emplace("set_last", &set_last);
    bodies.emplace("set_root", &set_root);
    bodies.emplace("set_screenshot_prefs", &set_screenshot_prefs);
    bodies.emplace("set_auto_update", &set_auto_update);
    bodies.emplace("set_language", &set_language);
    bodies.emplace("set_pipeline_settings", &set_pipeline_settings);
    bodies.emplace("retry_pipeline", &retry_pipeline);
    bodies.emplace("app_info", &app_info);
}

}  // namespace tolvarin::ipc
