#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The window managers that speak i3's IPC protocol (i3 on X11, sway on
// Wayland) tell over their socket what X11 does not: sway's XWayland
// publishes no work area, and i3 none at all, so a bar there is invisible
// to the toolkit. Only they can say where windows may go.
namespace tolvarin::shell::tiling {

// A rectangle of the layout, in the window manager's pixels (those of the X
// root window).
struct Area {
    std::int32_t x = 0, y = 0, width = 0, height = 0;

    friend bool operator==(const Area&, const Area&) = default;
};

// The window manager's socket from the environment (sway's first), else
// sway's when sway is the Wayland desktop this program is on, else the one
// i3 names on the X root window; none when neither runs.
std::optional<std::string> socket_path();

// The areas left for windows on the workspaces shown now (without the bars),
// read from an answer to GET_WORKSPACES; the workspaces that are not shown
// and entries without a rectangle are skipped.
std::vector<Area> shown_workspace_areas(std::string_view answer);

// Sends one message of `type` over the socket and answers the reply's
// payload; none when the socket cannot be reached or does not answer within
// a fraction of a second (a window manager that hangs must not hang us).
std::optional<std::string> ask(const std::string& socket, std::uint32_t type, std::string_view payload);

inline constexpr std::uint32_t kRunCommand = 0;
inline constexpr std::uint32_t kGetWorkspaces = 1;

// The areas of the shown workspaces from the running window manager; none
// when no such window manager runs or it does not answer.
std::optional<std::vector<Area>> shown_workspace_areas();

// `base` narrowed to the shown workspace whose middle lies inside it; `base`
// when no workspace does.
Area within_workspace(const Area& base, const std::vector<Area>& workspaces);

}  // namespace tolvarin::shell::tiling
