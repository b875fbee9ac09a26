#pragma once

#include <gio/gio.h>

#include <string>
#include <string_view>

#include "core/platform/notice_shower.h"
#include "shell/gtk/main_loop.h"

namespace tolvarin::shell {

// A notice's body as the server should get it: file names, titles and error
// texts escaped when the server reads markup, so "<b>" or "&" in them shows
// as written; unchanged for a server that shows bodies as plain text.
std::string notice_body(std::string_view body, bool reads_markup);

// Desktop notices through the session's notification server. Any thread may
// show one: the notice is handed to the main loop, which talks to the server
// without waiting for its answers, so a job that ends, the folder watcher
// and the tray never touch the bus connection's objects beside the main
// thread, and a server that stopped answering holds nobody. A notice asked
// for once the loop has ended is dropped.
class BusNotices final : public NoticeShower {
public:
    // `bus`: the session bus, or null where there is none (every notice is
    // then dropped). Made on the main thread; ends there too.
    BusNotices(MainLoop loop, GDBusConnection* bus);
    ~BusNotices() override;
    BusNotices(const BusNotices&) = delete;
    BusNotices& operator=(const BusNotices&) = delete;

    void show(std::string_view title, std::string_view body) override;

private:
    MainLoop loop_;
    GDBusConnection* bus_ = nullptr;
};

}  // namespace tolvarin::shell
