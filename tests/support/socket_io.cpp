/*
 * Socket helpers that wait for a peer but give up soon after a StopFlag is raised. They poll in
 * short slices, so a thread facing a silent peer sees the flag without being woken. read_until and
 * read_exact share a buffer owned by the caller, which carries bytes received beyond one message
 * over to the next call. relay passes bytes both ways between two sockets until one of them ends.
 */
#include "support/socket_io.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>

namespace tolvarin::test {
namespace {

// How often a blocked wait looks at the stop flag.
constexpr int kStopCheckMs = 50;

}  // namespace

void StopFlag::stop() {
    {
        // The flag is atomic, yet it is set under the mutex: otherwise the change could fall
        // between a waiter's check and its sleep, and the notification would be lost.
        std::lock_guard lock(mutex_);
        stopped_.store(true);
    }
    cv_.notify_all();
}

bool StopFlag::wait_for(std::chrono::milliseconds time) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, time, [this] { return stopped_.load(); });
}

bool wait_ready(int fd, short events, const StopFlag& stop) {
    while (!stop.stopped()) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, kStopCheckMs);
        // A hang-up or an error counts as ready too, since poll reports both unasked; the recv or
        // send that follows finds out which it was.
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
    return false;
}

// Zero means the peer closed its side; nothing means a stop or an error. `into` must not be empty,
// or recv's zero would look like a close.
std::optional<std::size_t> recv_some(int fd, std::span<char> into, const StopFlag& stop) {
    for (;;) {
        if (!wait_ready(fd, POLLIN, stop)) return std::nullopt;
        const ssize_t n = ::recv(fd, into.data(), into.size(), 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR && errno != EAGAIN) return std::nullopt;
    }
}

bool send_all(int fd, std::string_view bytes, const StopFlag& stop) {
    while (!bytes.empty()) {
        if (!wait_ready(fd, POLLOUT, stop)) return false;
        // MSG_NOSIGNAL makes a vanished peer an error return here instead of a SIGPIPE that would
        // end the process.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        // send may take only part: if it accepts 4 of 10 bytes, the loop goes on with the other 6.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<std::string> read_until(int fd, std::string& buffer, std::string_view delimiter, const StopFlag& stop,
                                      std::size_t limit) {
    std::array<char, 4096> chunk;
    for (;;) {
        // The whole buffer is searched each time, so a delimiter split between two reads is found.
        // With "a\r\nb" and the delimiter "\r\n", the caller gets "a\r\n" and "b" stays for the
        // next call.
        if (std::size_t at = buffer.find(delimiter); at != std::string::npos) {
            std::string head = buffer.substr(0, at + delimiter.size());
            buffer.erase(0, at + delimiter.size());
            return head;
        }
        // Checked only when the delimiter is missing and before another read, so the buffer can
        // pass the limit by up to one chunk.
        if (buffer.size() > limit) return std::nullopt;
        auto n = recv_some(fd, chunk, stop);
        if (!n || *n == 0) return std::nullopt;
        buffer.append(chunk.data(), *n);
    }
}

std::optional<std::string> read_exact(int fd, std::string& buffer, std::size_t n, const StopFlag& stop) {
    std::array<char, 16384> chunk;
    // Bytes left over from an earlier read count first, so the socket may not be touched at all.
    // On failure, what has arrived stays in the buffer.
    while (buffer.size() < n) {
        auto got = recv_some(fd, chunk, stop);
        if (!got || *got == 0) return std::nullopt;
        buffer.append(chunk.data(), *got);
    }
    std::string out = buffer.substr(0, n);
    buffer.erase(0, n);
    return out;
}

int connect_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void relay(int a, int b, const StopFlag& stop) {
    std::array<char, 65536> chunk;
    while (!stop.stopped()) {
        pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        const int n = ::poll(p, 2, kStopCheckMs);
        // An interrupted poll leaves no events set, so the loop below skips both sockets and the
        // flag is checked again.
        if (n < 0 && errno != EINTR) return;
        for (int i = 0; i < 2; ++i) {
            if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const int from = i == 0 ? a : b;
            const int to = i == 0 ? b : a;
            const ssize_t got = ::recv(from, chunk.data(), chunk.size(), 0);
            // An end or error on either socket ends both directions.
            if (got <= 0) return;
            if (!send_all(to, std::string_view(chunk.data(), static_cast<std::size_t>(got)), stop)) return;
        }
    }
}

std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 because size() - 2 would wrap around for inputs under two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts keep bytes above 127 from being sign-extended over their neighbours. "Man"
        // gives the indexes 19, 22, 5 and 46, which is "TWFu".
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i + 1 == bytes.size()) {
        // One byte left fills two characters, the low bits being zero: "M" becomes "TQ==".
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        // Two bytes left fill three characters: "Ma" becomes "TWE=".
        const unsigned v =
            (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

}  // namespace tolvarin::test
