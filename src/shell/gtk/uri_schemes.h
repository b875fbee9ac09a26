#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/log/logger.h"
#include "ipc/commands/command_call.h"
#include "shell/assets/asset_allow_list.h"
#include "shell/assets/asset_table.h"
#include "shell/gtk/call_gate.h"
#include "shell/gtk/main_loop.h"
#include "shell/gtk/web_windows.h"

namespace tolvarin::shell {

// One call from a page: the window is the one whose web view sent it, the
// origin that of the page the view shows; nothing here comes from the page's
// own word.
struct PageCall {
    std::string window;
    std::string origin;
    std::string command;
    json::Json args;
};

using CallRouter = std::function<void(PageCall call, ipc::Responder respond)>;

struct SchemeServices {
    const AssetTable* assets = nullptr;
    std::string content_security_policy;
    std::string origin;  // "tolvarin://localhost"
    std::shared_ptr<AssetAllowList> allowed_files;
    CallRouter route;
    // Asked before a call's arguments are read; a call it refuses is
    // answered so, unread, and never reaches the router.
    CallGate gate;
    // Large call arguments are read off the main loop and come back through
    // it; refused calls are logged here.
    MainLoop loop;
    std::shared_ptr<logging::Logger> log;
};

// What the scheme handlers read; kept by the caller for the web context's
// life.
struct SchemeHandlers;
struct SchemeHandlersDelete {
    void operator()(SchemeHandlers* handlers) const;
};
using SchemeRegistration = std::unique_ptr<SchemeHandlers, SchemeHandlersDelete>;

// The three schemes of the pages on the shared web context: the program's
// pages ("tolvarin"), allowed local files ("asset") and the command bridge
// ("ipc"). The router is called on the main thread, with the calls in the
// order the pages made them, and its responder must be called there too.
SchemeRegistration register_uri_schemes(WebWindows& windows, std::shared_ptr<const SchemeServices> services);

}  // namespace tolvarin::shell
