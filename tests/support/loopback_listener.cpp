/*
 * Serves TCP on the loopback address: one thread accepts, and each connection gets a thread that
 * runs the handler and then closes the socket. The stop flag is shared by the accept loop and the
 * handlers, and stop() returns only when all of them have ended, so a handler has to heed the
 * flag.
 */
#include "support/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace tolvarin::test {

LoopbackListener::LoopbackListener(Handler handler) : handler_(std::move(handler)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, which lets bind() choose a free one; getsockname() then reads it back into
    // addr.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 64) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        std::perror("loopback listener");
        std::abort();
    }
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackListener::~LoopbackListener() { stop(); }

void LoopbackListener::stop() {
    stop_.stop();
    // The acceptor is joined before the list is taken, so no connection thread can be added
    // afterwards and missed. A second stop() finds nothing left to do.
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(threads_mutex_);
        threads.swap(threads_);
    }
    for (std::thread& t : threads) t.join();
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
    }
}

void LoopbackListener::accept_loop() {
    while (wait_ready(listen_fd_, POLLIN, stop_)) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        accepted_.fetch_add(1);
        std::lock_guard lock(threads_mutex_);
        threads_.emplace_back([this, fd] {
            handler_(fd, stop_);
            ::close(fd);
        });
    }
}

}  // namespace tolvarin::test
