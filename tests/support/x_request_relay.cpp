/*
 * Stands between X clients and a local X server, copying bytes both ways unchanged while listing
 * the requests that go by. The listener hands a client's socket to serve, which opens its own
 * Unix-socket connection to the server and keeps a parser for that client's bytes. Notes from all
 * connections land in one list, and a count tells how many are being served; both are shared under
 * one mutex.
 */
#include "support/x_request_relay.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tolvarin::test {
namespace {

// Bounds how long an idle connection takes to see the stop flag, in milliseconds.
constexpr int kRelayStopCheckMs = 100;
// An X display number is its TCP port less this.
constexpr int kFirstXPort = 6000;

// Returns a descriptor the caller must close, or -1 with nothing left open.
int connect_unix(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Rounds up to a multiple of four, as X pads its fields: 5 gives 8, and 8 stays 8.
std::size_t pad4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// Splits the client's byte stream into the connection setup and then whole
// requests, in the byte order the setup named.
class RequestStream {
public:
    template <class Note>
    void feed(const char* data, std::size_t size, Note&& note) {
        // One read may end in the middle of a request or hold several, so the unfinished tail
        // waits here for the next call.
        pending_.append(data, size);
        for (;;) {
            const auto* b = reinterpret_cast<const unsigned char*>(pending_.data());
            if (!set_up_) {
                if (pending_.size() < 12) return;
                big_endian_ = b[0] == 'B';
                // Twelve fixed bytes, then the authorization name and data, each padded on its
                // own. An 18-byte name and 16 bytes of data make 12 + 20 + 16 = 48.
                const std::size_t total = 12 + pad4(u16(b + 6)) + pad4(u16(b + 8));
                if (pending_.size() < total) return;
                pending_.erase(0, total);
                set_up_ = true;
                continue;
            }
            if (pending_.size() < 4) return;
            std::size_t words = u16(b + 2);
            if (words == 0) {  // BIG-REQUESTS: the length follows
                if (pending_.size() < 8) return;
                // This length counts the whole request in words, its own field included, so
                // nothing is added to it.
                words = u32(b + 4);
            }
            const std::size_t total = words * 4;
            // An extended length of zero would erase nothing and loop forever, so it stops the
            // parsing here.
            if (total < 4 || pending_.size() < total) return;
            note(XRequestRelay::Request{b[0], b[1]});
            pending_.erase(0, total);
        }
    }

private:
    std::size_t u16(const unsigned char* p) const { return big_endian_ ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8); }
    std::size_t u32(const unsigned char* p) const {
        return big_endian_ ? (std::size_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]
                           : p[0] | (p[1] << 8) | (p[2] << 16) | (std::size_t{p[3]} << 24);
    }

    std::string pending_;
    bool set_up_ = false;
    bool big_endian_ = false;
};

}  // namespace

XRequestRelay::XRequestRelay(const std::string& display)
    : server_socket_("/tmp/.X11-unix/X" + display.substr(display.find(':') + 1)),
      listener_([this](int fd, const StopFlag& stop) { serve(fd, stop); }) {
    // Port 6000 itself is refused too. Port 41234 becomes display 35234.
    if (listener_.port() <= kFirstXPort) throw std::runtime_error("the relay's port is below the X ports");
    display_ = "127.0.0.1:" + std::to_string(listener_.port() - kFirstXPort);
}

std::vector<XRequestRelay::Request> XRequestRelay::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int XRequestRelay::open_connections() const {
    std::lock_guard lock(mutex_);
    return open_;
}

void XRequestRelay::clear() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

void XRequestRelay::note(Request request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
}

void XRequestRelay::serve(int client, const StopFlag& stop) {
    // Counted from before the first byte is passed on, so a client that has
    // had an answer is counted until its requests are all noted.
    {
        std::lock_guard lock(mutex_);
        ++open_;
    }
    // Lowers the count on each way out, also when the server cannot be reached.
    struct Closed {
        XRequestRelay& relay;
        ~Closed() {
            std::lock_guard lock(relay.mutex_);
            --relay.open_;
        }
    } closed{*this};
    const int server = connect_unix(server_socket_);
    if (server < 0) return;
    RequestStream stream;
    std::array<char, 65536> chunk;
    while (!stop.stopped()) {
        // Built anew each round, so after a timeout or an interrupted poll both revents are zero
        // and neither side is read.
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        const int n = ::poll(p, 2, kRelayStopCheckMs);
        if (n < 0 && errno != EINTR) break;
        bool ended = false;
        for (int i = 0; i < 2 && !ended; ++i) {
            if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const int from = i == 0 ? client : server;
            const int to = i == 0 ? server : client;
            const ssize_t got = ::recv(from, chunk.data(), chunk.size(), 0);
            if (got <= 0) {
                ended = true;
                break;
            }
            // Noted before it is sent on, so a request is in the list by the time the server can
            // answer it.
            if (from == client) stream.feed(chunk.data(), static_cast<std::size_t>(got), [this](Request r) { note(r); });
            ended = !send_all(to, std::string_view(chunk.data(), static_cast<std::size_t>(got)), stop);
        }
        if (ended) break;
    }
    ::close(server);
}

}  // namespace tolvarin::test
