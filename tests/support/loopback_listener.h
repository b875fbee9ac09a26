#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "support/socket_io.h"

namespace tolvarin::test {

// A TCP server on 127.0.0.1 with a port of the system's choosing. Each
// accepted connection runs `handler` on its own thread; the listener closes
// the socket when the handler returns. The destructor stops accepting, makes
// every blocked wait of the handlers return and joins all threads.
class LoopbackListener {
public:
    using Handler = std::function<void(int fd, const StopFlag& stop)>;

    explicit LoopbackListener(Handler handler);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    std::uint16_t port() const { return port_; }
    // Connections accepted so far.
    std::size_t connections() const { return accepted_.load(); }

    // Ends everything now; the destructor does the same.
    void stop();

private:
    void accept_loop();

    Handler handler_;
    StopFlag stop_;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<std::size_t> accepted_{0};
    std::thread acceptor_;
    std::mutex threads_mutex_;
    std::vector<std::thread> threads_;  // guarded by threads_mutex_
};

}  // namespace tolvarin::test
