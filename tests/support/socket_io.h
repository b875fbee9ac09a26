#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Blocking socket helpers for the loopback test servers. Every wait also
// watches a stop flag, so a server can shut down while a peer stays silent.
namespace tolvarin::test {

class StopFlag {
public:
    void stop();
    bool stopped() const { return stopped_.load(); }
    // Sleeps until stop() or the time has passed; true when stopped.
    bool wait_for(std::chrono::milliseconds time) const;

private:
    std::atomic<bool> stopped_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
};

// Waits until the socket is ready for `events` (POLLIN, POLLOUT); false when
// stopped first.
bool wait_ready(int fd, short events, const StopFlag& stop);

// Some bytes, 0 at the end of the stream, nothing on an error or a stop.
std::optional<std::size_t> recv_some(int fd, std::span<char> into, const StopFlag& stop);
// Everything or false.
bool send_all(int fd, std::string_view bytes, const StopFlag& stop);

// Reads into `buffer` until it holds `delimiter`; answers the text up to and
// including it and keeps the rest in `buffer`. Nothing at the end of the
// stream, on an error, a stop, or past `limit` bytes.
std::optional<std::string> read_until(int fd, std::string& buffer, std::string_view delimiter, const StopFlag& stop,
                                      std::size_t limit = 65536);
// Exactly n bytes, taking what `buffer` already holds first.
std::optional<std::string> read_exact(int fd, std::string& buffer, std::size_t n, const StopFlag& stop);

// A blocking TCP connection to 127.0.0.1; -1 on failure.
int connect_loopback(std::uint16_t port);

// Copies bytes both ways until either side ends.
void relay(int a, int b, const StopFlag& stop);

std::string base64(std::string_view bytes);

}  // namespace tolvarin::test
