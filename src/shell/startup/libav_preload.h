#pragma once

#include <optional>
#include <thread>

namespace tolvarin::shell {

// Loads FFmpeg on a thread of its own once the program has started, so that
// the first recording's encoder set-up (or the first import) finds it
// loaded instead of paying for it. The program does not link FFmpeg, which
// keeps its libraries out of the start-up. A failure is left to the first
// user of FFmpeg, which reports it. The destructor waits for the load.
class LibavPreload {
public:
    LibavPreload() = default;
    LibavPreload(const LibavPreload&) = delete;
    LibavPreload& operator=(const LibavPreload&) = delete;
    ~LibavPreload();

    // Starts the load; later calls do nothing.
    void start();

private:
    std::optional<std::thread> thread_;
};

}  // namespace tolvarin::shell
