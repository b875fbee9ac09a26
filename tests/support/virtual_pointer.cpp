/*
 * Moves and clicks a pointer in a Wayland compositor through the wlroots virtual pointer protocol.
 * The constructor connects, finds the manager through the registry and creates the pointer, which
 * move_to and first_button then drive. Requests are only queued by libwayland, so each operation
 * ends with a roundtrip that sends them and waits until the compositor has handled them.
 */
#include "support/virtual_pointer.h"

#include <wayland-client.h>

#include <time.h>

#include <cstring>
#include <stdexcept>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace tolvarin::test {

namespace {

// data is the address of manager_, given when the listener was added; it stays untouched if the
// interface is never announced.
void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        *static_cast<zwlr_virtual_pointer_manager_v1**>(data) = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistry{on_global, on_global_remove};

constexpr uint32_t kFirstButton = 0x110;  // the kernel's BTN_LEFT

// An input event's time: milliseconds of the monotonic clock.
uint32_t now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The 32-bit value wraps after about 49.7 days of uptime.
    return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

}  // namespace

void VirtualPointer::DisplayClose::operator()(wl_display* display) const { wl_display_disconnect(display); }

VirtualPointer::VirtualPointer(const std::filesystem::path& socket) : display_(wl_display_connect(socket.c_str())) {
    if (!display_) throw std::runtime_error("cannot reach the compositor at " + socket.string());
    wl_registry* registry = wl_display_get_registry(display_.get());
    // The listener has to be in place before the roundtrip, during which the compositor's
    // announcements reach on_global.
    wl_registry_add_listener(registry, &kRegistry, &manager_);
    wl_display_roundtrip(display_.get());
    wl_registry_destroy(registry);
    if (!manager_) throw std::runtime_error("the compositor offers no virtual pointers");
    // No seat named: the compositor's default one.
    pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager_, nullptr);
    // Once the compositor has it, the seat offers a pointer.
    if (wl_display_roundtrip(display_.get()) < 0) throw std::runtime_error("the compositor refused a virtual pointer");
}

// The position is relative to the given extent: x = 320 with width = 1280 is a quarter of the way
// across. Coordinates must not be negative, as they are converted to unsigned.
void VirtualPointer::move_to(int x, int y, int width, int height) {
    zwlr_virtual_pointer_v1_motion_absolute(pointer_, now_ms(), static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                            static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    zwlr_virtual_pointer_v1_frame(pointer_);
    if (wl_display_roundtrip(display_.get()) < 0) throw std::runtime_error("the compositor went away");
}

// Sends one change only, so a click takes a call with true and then one with false.
void VirtualPointer::first_button(bool down) {
    zwlr_virtual_pointer_v1_button(pointer_, now_ms(), kFirstButton, down ? 1 : 0);
    zwlr_virtual_pointer_v1_frame(pointer_);
    if (wl_display_roundtrip(display_.get()) < 0) throw std::runtime_error("the compositor went away");
}

VirtualPointer::~VirtualPointer() {
    zwlr_virtual_pointer_v1_destroy(pointer_);
    zwlr_virtual_pointer_manager_v1_destroy(manager_);
    // Gets the destroy requests to the compositor while the connection is still open; a failure is
    // ignored here.
    wl_display_roundtrip(display_.get());
}

}  // namespace tolvarin::test
