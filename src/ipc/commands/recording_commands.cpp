// The recording, screenshot and quick-record commands.
#include <memory>
#include <optional>
#include <string>

#include "core/settings/recording_type.h"
#include "core/storage/project_names.h"
#include "ipc/commands/command_frame.h"
#include "ipc/commands/command_helpers.h"

namespace tolvarin::ipc {

namespace {

void start_recording(CommandTask& task) {
    // need answers the task itself when the service is missing, so the handler must return without
    // touching respond.
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    // respond is moved away here, so every check that may still answer the task has to come before
    // this line. The job holds its own copy of the core handle and no reference to task.
    run_blocking(task.rt, std::move(task.respond), [core = *core] { return core->start(); });
}

void recording_status(CommandTask& task) {
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    run_blocking(task.rt, std::move(task.respond), [core = *core] { return core->status(); });
}

void stop_recording(CommandTask& task) {
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    run_blocking(task.rt, std::move(task.respond), [core = *core] { return stop_recording_impl(*core); });
}

void discard_recording(CommandTask& task) {
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    run_blocking(task.rt, std::move(task.respond), [core = *core] { return core->discard(); });
}

void retranscribe_recording(CommandTask& task) {
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    // All three values have the same type, so only the order of the names ties each to its binding
    // below: swapping two would still compile and pass the folder as the project.
    auto args = task.decode<std::string, std::string, std::string>("project", "folder", "language");
    if (!args) return;
    run_blocking(task.rt, std::move(task.respond), [core = *core, args = std::move(*args)] {
        const auto& [project, folder, language] = args;
        return core->retranscribe(project, folder, language);
    });
}

// Written up again from the existing transcript: the job keeps no language
// override, so the pipeline transcribes only when there is no transcript.
void rewrite_recording(CommandTask& task) {
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    auto args = task.decode<std::string, std::string, RecordingType>("project", "folder", "kind");
    if (!args) return;
    // The return type is spelled out because TRY leaves the job early with the error: when
    // rerun_job fails, nothing is queued. The decoded kind is set before the job is moved into
    // enqueue, so it replaces whatever kind rerun_job gave.
    run_blocking(task.rt, std::move(task.respond), [core = *core, args = std::move(*args)] -> Result<void> {
        const auto& [project, folder, kind] = args;
        auto job = TRY(core->rerun_job(project, folder, false));
        job.kind = kind;
        return core->enqueue(std::move(job), false);
    });
}

void take_screenshot(CommandTask& task) {
    auto app = task.need(task.services.app, "app");
    if (!app) return;
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    // capture does not pass through need as app and core do, so its absence is not answered here;
    // screenshot_now gets it as it stands.
    run_blocking(task.rt, std::move(task.respond), [app = *app, core = *core, capture = task.services.capture] {
        return screenshot_now(*app, *core, capture);
    });
}

void quick_start(CommandTask& task) {
    auto ctl = task.need(task.services.ctl, "ctl");
    if (!ctl) return;
    auto args = task.decode<std::string, RecordingType>("project", "kind");
    if (!args) return;
    // submit gets the name as validate_project_name returns it; a refused name ends the job with
    // that error before submit is reached.
    run_blocking(task.rt, std::move(task.respond), [ctl = *ctl, args = std::move(*args)] -> Result<void> {
        auto name = TRY(storage::validate_project_name(std::get<0>(args)));
        return ctl->submit(std::move(name), std::get<1>(args));
    });
}

void quick_cancel(CommandTask& task) {
    auto ctl = task.need(task.services.ctl, "ctl");
    if (!ctl) return;
    run_blocking(task.rt, std::move(task.respond), [ctl = *ctl] {
        quick_cancel_impl(*ctl);
        // Nothing of quick_cancel_impl's outcome is passed on: the answer is a fixed null marked
        // as success.
        return Answer{true, "null"};
    });
}

void quick_stop(CommandTask& task) {
    auto ctl = task.need(task.services.ctl, "ctl");
    if (!ctl) return;
    run_blocking(task.rt, std::move(task.respond), [ctl = *ctl] { return quick_stop_impl(*ctl); });
}

}  // namespace

// The handlers have internal linkage, so other files can reach them only through these entries.
void add_recording_commands(AsyncBodies& bodies) {
    bodies.emplace("start_recording", &start_recording);
    bodies.emplace("recording_status", &recording_status);
    bodies.emplace("stop_recording", &stop_recording);
    bodies.emplace("discard_recording", &discard_recording);
    bodies.emplace("retranscribe_recording", &retranscribe_recording);
    bodies.emplace("rewrite_recording", &rewrite_recording);
    bodies.emplace("take_screenshot", &take_screenshot);
    bodies.emplace("quick_start", &quick_start);
    bodies.emplace("quick_cancel", &quick_cancel);
    bodies.emplace("quick_stop", &quick_stop);
}

}  // namespace tolvarin::ipc
