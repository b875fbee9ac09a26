/*
 * Two small proxies, one HTTP and one SOCKS5, that tests can point a client at and then ask what
 * it requested. In both, serve handles one client connection: it parses a single request, records
 * it in requests_, opens a loopback connection to the requested port and leaves the two sockets to
 * relay. ConnectProxy records a request before it checks credentials, Socks5Proxy only after they
 * were accepted. requests_ is shared between serve and the test that reads it, so both sides take
 * mutex_.
 */
#include "support/test_proxies.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "support/socket_io.h"

namespace tolvarin::test {
namespace {

// Closes a descriptor when it goes.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can hold.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool resolvable(std::string_view host) { return !lower(host).ends_with(".invalid"); }

// "host:port" or "[v6]:port" into its port; 0 when there is none.
std::uint16_t port_of(std::string_view authority) {
    // The last colon counts only when no bracket closes after it: "[::1]:8080" gives 8080, while
    // in "[::1]" the last colon is part of the address and the result is 0.
    const std::size_t colon = authority.rfind(':');
    if (colon == std::string_view::npos || authority.find(']', colon) != std::string_view::npos) return 0;
    return static_cast<std::uint16_t>(std::stoi(std::string(authority.substr(colon + 1))));
}

std::string_view host_of(std::string_view authority) {
    const std::size_t colon = authority.rfind(':');
    return colon == std::string_view::npos ? authority : authority.substr(0, colon);
}

// Finds a header whatever the case of its name and returns the first match, without leading
// spaces, or an empty string when there is none. The search starts at the end of the request line,
// so that line is never taken for a header.
std::string header_value(std::string_view head, std::string_view name) {
    // With the colon included, a longer header name that merely starts with this one does not
    // match.
    const std::string wanted = lower(name) + ":";
    std::size_t at = head.find("\r\n");
    while (at != std::string_view::npos && at + 2 < head.size()) {
        const std::size_t end = head.find("\r\n", at + 2);
        const std::string_view line = head.substr(at + 2, end - at - 2);
        if (lower(line.substr(0, wanted.size())) == wanted) {
            std::string_view value = line.substr(wanted.size());
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            return std::string(value);
        }
        at = end;
    }
    return {};
}

// The request head for the origin server: origin-form target, no proxy
// headers, and the connection closed after one answer.
std::string origin_head(std::string_view head, std::string_view method, std::string_view path) {
    std::string out = std::string(method) + " " + std::string(path) + " HTTP/1.1\r\n";
    // Each step moves two past the next line break, so head must still contain its closing blank
    // line, which is what ends the loop.
    std::size_t at = head.find("\r\n") + 2;
    while (at < head.size()) {
        const std::size_t end = head.find("\r\n", at);
        const std::string_view line = head.substr(at, end - at);
        at = end + 2;
        if (line.empty()) break;
        const std::string name = lower(line.substr(0, line.find(':')));
        // The client's own Connection header is dropped because a "close" is appended below, and
        // the two could contradict each other.
        if (name.starts_with("proxy-") || name == "connection") continue;
        out += std::string(line) + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    return out;
}

constexpr std::string_view kAuthRequired =
    "HTTP/1.1 407 Proxy Authentication Required\r\n"
    "Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

}  // namespace

// listener_ is declared last in the class, so the members serve uses are constructed before it and
// destroyed after it.
ConnectProxy::ConnectProxy(Options options)
    : options_(std::move(options)), listener_([this](int fd, const StopFlag& stop) { serve(fd, stop); }) {}

// Returns a copy made under the lock, so a test can keep using it while further connections are
// served.
std::vector<ProxiedRequest> ConnectProxy::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void ConnectProxy::serve(int fd, const StopFlag& stop) {
    std::string buffer;
    // read_until may take in more than the head; the surplus stays in buffer and is forwarded
    // further down.
    auto head = read_until(fd, buffer, "\r\n\r\n", stop);
    if (!head) return;
    const std::string_view line = std::string_view(*head).substr(0, head->find("\r\n"));
    // The target lies between the first and the last space. For "CONNECT api.test:443 HTTP/1.1"
    // these are at 7 and 20, which gives the 12 characters of "api.test:443". A line with fewer
    // than two spaces ends the connection unanswered.
    const std::size_t sp1 = line.find(' ');
    const std::size_t sp2 = line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1) return;
    const std::string method(line.substr(0, sp1));
    const std::string target(line.substr(sp1 + 1, sp2 - sp1 - 1));
    const std::string authorization = header_value(*head, "Proxy-Authorization");
    {
        // Recorded before any check, so requests answered with 407, a refusal or 502 show up too.
        // The block releases the lock before the network calls that follow.
        std::lock_guard lock(mutex_);
        requests_.push_back({method, target, authorization});
    }

    if (options_.credentials) {
        const std::string expected =
            "Basic " + base64(options_.credentials->username + ":" + options_.credentials->password);
        // The comparison is exact, scheme included; a missing header is an empty string and
        // therefore gets the 407 as well.
        if (authorization != expected) {
            send_all(fd, kAuthRequired, stop);
            return;
        }
    }

    std::string authority;
    std::string path = "/";
    if (method == "CONNECT") {
        // Comes after the credentials check, so a CONNECT without valid credentials gets 407
        // rather than this status.
        if (options_.refuse_connect != 0) {
            send_all(fd,
                     "HTTP/1.1 " + std::to_string(options_.refuse_connect) +
                         " Refused\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                     stop);
            return;
        }
        authority = target;
    } else {
        // "http://host:port/path"
        const std::size_t start = target.find("://");
        if (start == std::string::npos) return;
        const std::size_t slash = target.find('/', start + 3);
        authority = target.substr(start + 3, slash == std::string::npos ? std::string::npos : slash - start - 3);
        if (slash != std::string::npos) path = target.substr(slash);
    }

    // Owned by Fd, so the upstream socket is closed on every return below.
    Fd upstream;
    if (resolvable(host_of(authority))) upstream.fd = connect_loopback(port_of(authority));
    if (upstream.fd < 0) {
        send_all(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", stop);
        return;
    }
    // A tunnel is confirmed only now that the upstream connection exists. A plain request gets no
    // answer from the proxy itself: its rewritten head goes upstream and the reply comes back
    // through relay.
    if (method == "CONNECT") {
        if (!send_all(fd, "HTTP/1.1 200 Connection established\r\n\r\n", stop)) return;
    } else if (!send_all(upstream.fd, origin_head(*head, method, path), stop)) {
        return;
    }
    // Bytes already read past the head belong to the other side.
    if (!buffer.empty() && !send_all(upstream.fd, buffer, stop)) return;
    relay(fd, upstream.fd, stop);
}

Socks5Proxy::Socks5Proxy(std::optional<ProxyCredentials> credentials)
    : credentials_(std::move(credentials)), listener_([this](int fd, const StopFlag& stop) { serve(fd, stop); }) {}

std::vector<ProxiedRequest> Socks5Proxy::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Follows the SOCKS5 order: greeting, method choice, optional login, request, reply, relay. The
// same buffer is passed to every read, so bytes that arrive early are kept for the next step.
void Socks5Proxy::serve(int fd, const StopFlag& stop) {
    std::string buffer;
    auto greeting = read_exact(fd, buffer, 2, stop);
    if (!greeting || (*greeting)[0] != 5) return;
    // The count is a byte from 0 to 255; without the cast, values from 128 up could turn negative
    // where char is signed.
    auto methods = read_exact(fd, buffer, static_cast<unsigned char>((*greeting)[1]), stop);
    if (!methods) return;
    // Method 2 is user name and password, 0 is no authentication. With credentials set, a client
    // offering only 0 is turned away with 0xff, "no acceptable method".
    const char wanted = credentials_ ? 2 : 0;
    if (methods->find(wanted) == std::string::npos) {
        send_all(fd, std::string("\x05\xff", 2), stop);
        return;
    }
    if (!send_all(fd, std::string{'\x05', wanted}, stop)) return;

    std::string authorization;
    if (credentials_) {
        auto version_and_length = read_exact(fd, buffer, 2, stop);
        if (!version_and_length) return;
        auto user = read_exact(fd, buffer, static_cast<unsigned char>((*version_and_length)[1]), stop);
        auto password_length = read_exact(fd, buffer, 1, stop);
        if (!user || !password_length) return;
        auto password = read_exact(fd, buffer, static_cast<unsigned char>((*password_length)[0]), stop);
        if (!password) return;
        authorization = *user + ":" + *password;
        const bool accepted = *user == credentials_->username && *password == credentials_->password;
        // The verdict is sent before returning, so a rejected client learns why; its attempt is
        // not recorded.
        send_all(fd, std::string{'\x01', accepted ? '\x00' : '\x01'}, stop);
        if (!accepted) return;
    }

    auto request = read_exact(fd, buffer, 4, stop);
    // Only command 1, CONNECT, is served; others end the connection without a reply.
    if (!request || (*request)[1] != 1) return;
    std::string host;
    bool named = false;
    switch ((*request)[3]) {
        case 1: {
            auto addr = read_exact(fd, buffer, 4, stop);
            if (!addr) return;
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, addr->data(), text, sizeof text);
            host = text;
            break;
        }
        case 3: {
            auto length = read_exact(fd, buffer, 1, stop);
            if (!length) return;
            auto name = read_exact(fd, buffer, static_cast<unsigned char>((*length)[0]), stop);
            if (!name) return;
            host = *name;
            named = true;
            break;
        }
        case 4: {
            auto addr = read_exact(fd, buffer, 16, stop);
            if (!addr) return;
            char text[INET6_ADDRSTRLEN];
            inet_ntop(AF_INET6, addr->data(), text, sizeof text);
            // Brackets keep the address apart from the port in the recorded target, as in
            // "[::1]:443".
            host = std::string("[") + text + "]";
            break;
        }
        default: return;
    }
    auto port_bytes = read_exact(fd, buffer, 2, stop);
    if (!port_bytes) return;
    // The port arrives high byte first: 0x01 0xBB becomes 256 + 187 = 443. The unsigned casts stop
    // a byte such as 0xBB from being sign-extended over the high byte.
    const std::uint16_t port = static_cast<std::uint16_t>((static_cast<unsigned char>((*port_bytes)[0]) << 8) |
                                                          static_cast<unsigned char>((*port_bytes)[1]));
    {
        std::lock_guard lock(mutex_);
        requests_.push_back({"SOCKS5", host + ":" + std::to_string(port), authorization});
    }

    Fd upstream;
    // A literal address is recorded but not dialled: the connection goes to loopback on the same
    // port, and only names can count as unresolvable.
    if (!named || resolvable(host)) upstream.fd = connect_loopback(port);
    // Reply: version, status (0 success, 4 host unreachable), reserved, an
    // IPv4 bound address of zeros and port zero.
    std::string reply("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
    if (upstream.fd < 0) reply[1] = 4;
    if (!send_all(fd, reply, stop) || upstream.fd < 0) return;
    relay(fd, upstream.fd, stop);
}

}  // namespace tolvarin::test
