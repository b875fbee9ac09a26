#pragma once

#include <optional>
#include <thread>
#include <utility>
#include <variant>

#include "core/sync/channel.h"

namespace tolvarin {

// The running level ticker as the core keeps it: the sending end of its stop
// channel and its thread. Dropping it closes the channel and waits for the
// thread, which notices within one tick; a std::thread dropped while still
// joinable would end the process instead.
struct LevelTicker {
    std::optional<channel::Sender<std::monostate>> stop;
    std::thread thread;

    LevelTicker(channel::Sender<std::monostate> stop_sender, std::thread ticker_thread)
        : stop(std::move(stop_sender)), thread(std::move(ticker_thread)) {}
    LevelTicker(LevelTicker&&) noexcept = default;
    LevelTicker& operator=(LevelTicker&& other) noexcept {
        if (this != &other) {
            finish();
            stop = std::move(other.stop);
            thread = std::move(other.thread);
        }
        return *this;
    }
    ~LevelTicker() { finish(); }

private:
    void finish() {
        stop.reset();
        if (thread.joinable()) thread.join();
    }
};

}  // namespace tolvarin
