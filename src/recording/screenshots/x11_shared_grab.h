#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

// The screen's pixels through the X server's shared memory (MIT-SHM): the
// server writes them straight into our memory instead of sending them over
// the socket, several times faster for a whole screen. Errors come back as
// values (XCB), so nothing here touches the process's Xlib error handler,
// which the toolkit owns. Only a server on this machine can share memory;
// every failure answers nothing and the caller reads the usual way.
namespace tolvarin::screenshots {

// A read's pixels, valid while the grab lives.
struct SharedPixels {
    char* data = nullptr;  // ours to change in place
    int width = 0;
    int height = 0;
    int bytes_per_line = 0;
    int bits_per_pixel = 0;
    bool lsb_first = true;
    unsigned long red_mask = 0, green_mask = 0, blue_mask = 0;
};

class SharedScreen {
public:
    // A connection of its own to `display` ($DISPLAY when nothing), when the
    // server offers shared memory and its root is a TrueColor visual.
    static std::optional<SharedScreen> open(const std::optional<std::string>& display);

    int width() const;
    int height() const;

    // The rectangle, already cut to the screen; nothing on any failure. The
    // pixels stay valid until the next read or the end of this object.
    std::optional<SharedPixels> read(int left, int top, int width, int height);

    SharedScreen(SharedScreen&&) noexcept;
    SharedScreen& operator=(SharedScreen&&) noexcept;
    ~SharedScreen();

private:
    struct State;
    explicit SharedScreen(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tolvarin::screenshots
