#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "support/temp_dir.h"

namespace tolvarin::test {

// A virtual X server of its own for a test: Xvfb on a display number it picks
// itself (so parallel tests never collide), one screen of the given size at
// 24 bits a pixel, and a connection to draw on it. The server is ended and
// reaped when the session goes, and killed if the test process dies first.
// Failing to start throws std::runtime_error.
class XvfbSession {
public:
    // `shared_memory` false starts the server without MIT-SHM, as a display
    // on another machine is seen.
    XvfbSession(int width, int height, bool shared_memory = true);
    ~XvfbSession();
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    // ":N", as DISPLAY would name it.
    const std::string& display() const { return display_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Fills a rectangle of the screen with the colour 0xRRGGBB, directly on
    // the root window, and returns once the server has drawn it.
    void fill(int x, int y, int w, int h, std::uint32_t rgb);

private:
    struct Connection;

    void stop_server();

    TempDir dir_;
    int width_;
    int height_;
    pid_t server_ = -1;
    std::string display_;
    std::unique_ptr<Connection> connection_;
};

}  // namespace tolvarin::test
