#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/event_sink.h"
#include "core/platform/notice_shower.h"
#include "core/sync/mutex_protected.h"
#include "pipeline/job/pipeline_status.h"
#include "shell/tray/tray_tooltip.h"

namespace tolvarin {
class AppCore;
namespace quick {
class QuickController;
}
namespace shell::tray {
class Tray;
}
}  // namespace tolvarin

namespace tolvarin::shell {

// What the sink needs of the windows. Callable from any thread: the shell
// posts the window work to the main loop and never waits for it.
class SinkWindows {
public:
    virtual ~SinkWindows() = default;
    virtual void emit_all(std::string_view event, std::string payload_json) = 0;
    virtual void show_main() = 0;
    // The main window is visible and has the focus.
    virtual bool main_window_active() = 0;
};

// The shell's EventSink: every report becomes an event to every window; an
// error other than a system-audio one brings the main window up; a job that
// ends while the user is not looking at the main window raises a notice; the
// tray's menu and tooltip follow the recorder and the pipeline.
class ShellEventSink final : public EventSink {
public:
    ShellEventSink(std::shared_ptr<SinkWindows> windows, std::shared_ptr<NoticeShower> notices);

    // The core and the controller exist only after the sink; until they are
    // attached, the steps that need them are skipped.
    void attach(std::weak_ptr<AppCore> core, std::weak_ptr<quick::QuickController> controller);
    // The tray is installed after the windows, long after the core; it is
    // brought up to date with the pipeline news the sink kept meanwhile.
    void attach_tray(std::weak_ptr<tray::Tray> tray);

    void status(const recording::recorder::RecordingStatus& status, const Settings& settings) override;
    void app_error(const AppError& error) override;
    void pipeline(const pipeline::PipelineStatus& status) override;
    void whisper_download(const whisper_model::WhisperDownloadEvent& event) override;
    void writer_download(const whisper_model::WhisperDownloadEvent& event) override;
    void level(const audio::level::RecordingLevel& level) override;

    tray::TrayPipeline memory() const;

private:
    template <class T>
    void emit(std::string_view event, const T& payload);
    void job_end_notice(const AppCore& core, const pipeline::PipelineStatus& status);

    struct Attached {
        std::weak_ptr<AppCore> core;
        std::weak_ptr<quick::QuickController> controller;
        std::weak_ptr<tray::Tray> tray;
    };

    const std::shared_ptr<SinkWindows> windows_;
    const std::shared_ptr<NoticeShower> notices_;
    sync::MutexProtected<Attached> attached_;
    sync::MutexProtected<tray::TrayPipeline> memory_;
};

}  // namespace tolvarin::shell
