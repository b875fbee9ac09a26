#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_listener.h"

namespace tolvarin::test {

// A relay on the loopback in front of a local X server that notes every
// request its clients send, so a test sees on the wire which road a client
// took. Clients reach it as the display display(), over TCP; it reaches the
// server through the server's own socket, so the server sees a client on
// this machine (one that may share memory with it).
class XRequestRelay {
public:
    struct Request {
        std::uint8_t major = 0;
        std::uint8_t minor = 0;  // the extension's request, for an extension
        bool operator==(const Request&) const = default;
    };

    // `display` as ":N".
    explicit XRequestRelay(const std::string& display);

    // "127.0.0.1:M", as DISPLAY would name the relay.
    const std::string& display() const { return display_; }

    // How many clients are connected now. Once a client that closes its
    // connection after its work is gone, every request it sent is in
    // requests().
    int open_connections() const;

    // Every request so far, in the order each connection sent them.
    std::vector<Request> requests() const;
    void clear();

private:
    void serve(int client, const StopFlag& stop);
    void note(Request request);

    std::string server_socket_;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;  // guarded by mutex_
    int open_ = 0;                   // guarded by mutex_
    LoopbackListener listener_;
    std::string display_;
};

}  // namespace tolvarin::test
