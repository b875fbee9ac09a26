#pragma once

#include <filesystem>
#include <memory>

struct wl_display;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;

namespace tolvarin::test {

// A pointer device plugged into a wlroots compositor's seat for as long as
// this lives. A headless sway has no input device, so its seat offers
// clients no pointer: sway's own cursor (`swaymsg seat seat0 cursor ...`)
// then moves and clicks, but no client hears of it. With this device the
// seat has a pointer and the cursor's moves and buttons reach the clients,
// XWayland's windows among them. Throws std::runtime_error when the
// compositor cannot be reached or offers no virtual pointers.
class VirtualPointer {
public:
    // `socket`: the compositor's Wayland socket (its runtime folder and
    // display name).
    explicit VirtualPointer(const std::filesystem::path& socket);
    ~VirtualPointer();
    VirtualPointer(const VirtualPointer&) = delete;
    VirtualPointer& operator=(const VirtualPointer&) = delete;

    // The device's own moves and presses, each taken in by the compositor
    // (and handed on to its clients) before the call returns, so that the
    // time between two is the caller's to choose, not a command's start-up.
    // Onto (x, y) of a layout `width` × `height` points large.
    void move_to(int x, int y, int width, int height);
    // The first button down or up.
    void first_button(bool down);

private:
    struct DisplayClose {
        void operator()(wl_display* display) const;
    };
    std::unique_ptr<wl_display, DisplayClose> display_;
    zwlr_virtual_pointer_manager_v1* manager_ = nullptr;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
};

}  // namespace tolvarin::test
