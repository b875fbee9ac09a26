#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/tray/dbus_menu.h"
#include "shell/tray/tray_host.h"

namespace tolvarin::shell::tray {

struct StatusNotifierConfig {
    std::string id;  // the item's Id, as panels name it in their settings
    // The menu entry a primary click on the icon runs: panels that show no
    // menus (swaybar) still reach the program.
    std::string activate_id;
};

// The tray as a StatusNotifierItem with its menu over com.canonical.dbusmenu,
// served on the session bus. The item is registered with the panel's
// watcher once, again when a new watcher appears (the panel restarted), and
// again after a while when the watcher says it dropped the item (a panel
// that failed to read it); the menu, the tooltip and the icon change in
// place, with the protocol's signals telling the panel to read them again.
// Main thread only: the bus's calls are answered on the main loop.
class StatusNotifierHost final : public TrayHost {
public:
    // `bus`: the session bus connection to serve on (a reference is kept).
    StatusNotifierHost(GDBusConnection* bus, StatusNotifierConfig config);
    ~StatusNotifierHost() override;
    StatusNotifierHost(const StatusNotifierHost&) = delete;
    StatusNotifierHost& operator=(const StatusNotifierHost&) = delete;

    Result<void> install(const TrayMenu& menu, const std::string& tooltip,
                         std::function<void(std::string_view id)> activated) override;
    Result<void> set_menu(const TrayMenu& menu) override;
    Result<void> set_tooltip(const std::string& tooltip) override;

    static constexpr std::string_view kItemPath = "/StatusNotifierItem";
    static constexpr std::string_view kMenuPath = "/MenuBar";

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace tolvarin::shell::tray
