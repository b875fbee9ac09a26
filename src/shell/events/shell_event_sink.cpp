/*
 * Turns reports from the core into page events, tray updates and notices. Each report is first
 * sent to the windows as JSON; what follows depends on its kind. The core, controller and tray are
 * held weakly and locked for each use, so one that is gone or not yet attached is skipped.
 * Pipeline news is also folded into a memory that later tray refreshes draw from.
 */
#include "shell/events/shell_event_sink.h"

#include "app/app_core.h"
#include "app/notify/job_end_notice.h"
#include "core/json/wire_write.h"
#include "core/pipeline_state/pipeline_state.h"
#include "core/storage/project_names.h"
#include "library/documents/entry_title.h"
#include "library/import/import_info.h"
#include "pipeline/models/model_wire.h"
#include "recording/quick/quick_controller.h"
#include "shell/tray/tray.h"

namespace tolvarin::shell {

namespace {

constexpr std::string_view kSystemAudioPrefix = "system_audio_";

}  // namespace

ShellEventSink::ShellEventSink(std::shared_ptr<SinkWindows> windows, std::shared_ptr<NoticeShower> notices)
    : windows_(std::move(windows)), notices_(std::move(notices)) {}

void ShellEventSink::attach(std::weak_ptr<AppCore> core, std::weak_ptr<quick::QuickController> controller) {
    attached_.with_locked([&](Attached& a) {
        a.core = std::move(core);
        a.controller = std::move(controller);
        return 0;
    });
}

void ShellEventSink::attach_tray(std::weak_ptr<tray::Tray> tray) {
    // Both pointers are taken in one locked step, and the refresh runs after it, outside the lock.
    auto [core, shown] = attached_.with_locked([&](Attached& a) {
        a.tray = std::move(tray);
        return std::pair(a.core.lock(), a.tray.lock());
    });
    // A job that reported between the tray's install and now (the recovery
    // at start-up runs meanwhile) would otherwise show only at the next
    // report.
    if (core && shown) shown->refresh(core->status(), core->settings(), memory());
}

template <class T>
void ShellEventSink::emit(std::string_view event, const T& payload) {
    // A payload that cannot be written as JSON is dropped without a report; the caller's remaining
    // steps still run.
    auto text = json::to_wire(payload);
    if (!text) return;
    windows_->emit_all(event, std::move(*text));
}

void ShellEventSink::status(const recording::recorder::RecordingStatus& status, const Settings& settings) {
    emit("recording-status", status);
    auto [controller, tray] =
        attached_.with_locked([](Attached& a) { return std::pair(a.controller.lock(), a.tray.lock()); });
    // The tray first: the controller may show or hide windows, and the
    // tray's menu should already match the recorder when it does.
    if (tray) tray->refresh(status, settings, memory());
    if (controller) controller->observe(status);
}

void ShellEventSink::app_error(const AppError& error) {
    emit("app-error", error);
    // The pages have already been sent the error here; the prefix only keeps the main window from
    // being raised.
    if (std::string_view(error.code()).starts_with(kSystemAudioPrefix)) return;
    windows_->show_main();
}

void ShellEventSink::pipeline(const pipeline::PipelineStatus& status) {
    emit("pipeline-status", status);
    // Updated even while no core is attached, so attach_tray can show it later. The copy is made
    // under the same lock and thus includes this report.
    const tray::TrayPipeline copy = memory_.with_locked([&](tray::TrayPipeline& m) {
        m.apply(status);
        return m;
    });
    auto [core, tray] = attached_.with_locked([](Attached& a) { return std::pair(a.core.lock(), a.tray.lock()); });
    // The recorder status and settings for the tray come from the core, as does the notice's root
    // folder.
    if (!core) return;
    if (tray) tray->refresh(core->status(), core->settings(), copy);
    if (status.stage != PipelineStage::Done && status.stage != PipelineStage::Failed) return;
    job_end_notice(*core, status);
}

void ShellEventSink::job_end_notice(const AppCore& core, const pipeline::PipelineStatus& status) {
    std::optional<std::filesystem::path> folder;
    // The name becomes part of a path, so it is validated first. If it fails, the folder stays
    // empty and the notice is built without import information, kind or title.
    if (storage::validate_project_name(status.project))
        folder = core.settings().root / status.project / status.folder;

    const bool active = windows_->main_window_active();
    std::optional<import::ImportInfo> imported;
    if (folder) imported = import::read_info(*folder);
    // With the main window active, only a job imported from Watch raises a notice; with it
    // inactive, every ended job gets this far.
    const bool raise = imported ? (!active || imported->source == import::ImportSource::Watch) : !active;
    if (!raise) return;

    std::optional<RecordingType> kind;
    std::optional<std::string> title;
    if (folder) {
        auto state = pipeline_state::read_state(*folder);
        if (state) kind = state->kind;
        // A failed job passes no title on, and an unreadable state leaves the kind empty.
        if (status.stage == PipelineStage::Done) title = documents::entry_title(*folder, state);
    }
    auto notice = notify::job_end_notice(status, kind, title, false);
    if (notice && notices_) notices_->show(notice->title, notice->body);
}

void ShellEventSink::whisper_download(const whisper_model::WhisperDownloadEvent& event) {
    emit("whisper-download", event);
}

void ShellEventSink::writer_download(const whisper_model::WhisperDownloadEvent& event) {
    emit("writer-download", event);
}

void ShellEventSink::level(const audio::level::RecordingLevel& level) { emit("recording-level", level); }

// Hands out a copy, so the caller can read it without holding the lock.
tray::TrayPipeline ShellEventSink::memory() const {
    return memory_.with_locked([](const tray::TrayPipeline& m) { return m; });
}

}  // namespace tolvarin::shell
