#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "core/log/logger.h"
#include "ipc/commands/command_call.h"
#include "shell/gtk/open_dialogs.h"
#include "shell/gtk/uri_schemes.h"
#include "shell/gtk/web_windows.h"

namespace tolvarin::shell {

// The shell's own commands a page may call ("plugin:<area>|<name>"), once the
// permission check let them through: events, the calling window's controls,
// the open dialog, popup menus and the clipboard. Main thread only; each
// acts on the window the call came from.
class ShellCommands {
public:
    // `close` is what closing a window means (it hides; some windows do more);
    // `dialogs` keeps the open dialog until it answers or the end closes it;
    // `log` hears why a copy fell back to plain text.
    ShellCommands(WebWindows& windows, std::function<void(std::string_view label)> close,
                  std::shared_ptr<OpenDialogs> dialogs, std::shared_ptr<logging::Logger> log)
        : windows_(windows), close_(std::move(close)), dialogs_(std::move(dialogs)), log_(std::move(log)) {}

    void call(PageCall call, ipc::Responder respond);

private:
    void open_dialog(const PageCall& call, ipc::Responder respond);
    void popup_menu(const PageCall& call, ipc::Responder respond);

    WebWindows& windows_;
    std::function<void(std::string_view)> close_;
    std::shared_ptr<OpenDialogs> dialogs_;
    std::shared_ptr<logging::Logger> log_;
};

}  // namespace tolvarin::shell
