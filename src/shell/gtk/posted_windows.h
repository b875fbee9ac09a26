#pragma once

#include "app/main_window_shell.h"
#include "shell/events/shell_event_sink.h"
#include "shell/gtk/window_poster.h"

namespace tolvarin::shell {

// The event sink's and the file offers' view of the windows, from any
// thread.
class PostedWindows final : public SinkWindows, public MainWindowShell {
public:
    explicit PostedWindows(WindowPoster poster) : poster_(std::move(poster)) {}

    void emit_all(std::string_view event, std::string payload_json) override;
    void show_main() override;
    bool main_window_active() override;
    Result<void> emit_import_offer() override;

private:
    WindowPoster poster_;
};

}  // namespace tolvarin::shell
