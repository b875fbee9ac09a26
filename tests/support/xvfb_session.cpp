#include "support/xvfb_session.h"
#include "support/end_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include <X11/Xlib.h>

extern char** environ;

namespace tolvarin::test {
namespace {

using namespace std::chrono_literals;

// Only a guard against a server that hangs: the wait ends as soon as the
// server is ready or has ended, and a loaded machine (sanitized builds side
// by side on two cores) can take Xvfb well past ten seconds to get ready.
constexpr auto kXvfbStartTimeout = 120s;

std::string find_xvfb() {
    for (const char* candidate : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb", "/bin/Xvfb"}) {
        if (::access(candidate, X_OK) == 0) return candidate;
    }
    throw std::runtime_error("Xvfb is not installed (scripts/setup.sh installs xvfb)");
}

// Reads the display number that -displayfd writes once the server accepts
// connections; empty when it exits (its end of the pipe closes) or the
// guard runs out first.
std::string read_display_number(int fd) {
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + kXvfbStartTimeout;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) return {};
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[32];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return {};
        number.append(buf, static_cast<std::size_t>(n));
        if (number.find('\n') != std::string::npos) return number.substr(0, number.find('\n'));
    }
}

}  // namespace

struct XvfbSession::Connection {
    Display* display = nullptr;
    ~Connection() {
        if (display != nullptr) XCloseDisplay(display);
    }
};

XvfbSession::XvfbSession(int width, int height, bool shared_memory) : width_(width), height_(height) {
    const std::string program = find_xvfb();
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string fd_arg = std::to_string(ready[1]);
    const std::string log = (dir_ / "xvfb.log").string();
    std::vector<const char*> argv{program.c_str(), "-displayfd", fd_arg.c_str(), "-screen", "0", screen.c_str(),
                                  "-nolisten", "tcp", "-noreset"};
    if (!shared_memory) argv.insert(argv.end(), {"-extension", "MIT-SHM"});
    argv.push_back(nullptr);

    const pid_t parent = ::getpid();
    server_ = ::fork();
    if (server_ == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::fcntl(ready[1], F_SETFD, 0);  // the server writes its number here
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
        }
        ::execve(argv[0], const_cast<char* const*>(argv.data()), environ);
        ::_exit(127);
    }
    ::close(ready[1]);
    if (server_ < 0) {
        ::close(ready[0]);
        throw std::runtime_error("fork failed");
    }
    const std::string number = read_display_number(ready[0]);
    ::close(ready[0]);
    display_ = ":" + number;

    // The socket must be there too before a client can rely on it.
    struct stat st {};
    if (number.empty() || ::stat(("/tmp/.X11-unix/X" + number).c_str(), &st) != 0) {
        stop_server();
        throw std::runtime_error("Xvfb did not start: " + read_file(log));
    }
    connection_ = std::make_unique<Connection>();
    connection_->display = XOpenDisplay(display_.c_str());
    if (connection_->display == nullptr) {
        connection_.reset();
        stop_server();
        throw std::runtime_error("cannot connect to Xvfb on " + display_);
    }
}

XvfbSession::~XvfbSession() {
    connection_.reset();
    stop_server();
}

void XvfbSession::fill(int x, int y, int w, int h, std::uint32_t rgb) {
    Display* d = connection_->display;
    const int screen = DefaultScreen(d);
    XColor colour{};
    // 16-bit channels: 0xAB becomes 0xABAB, the exact 8-bit value again.
    colour.red = static_cast<unsigned short>(((rgb >> 16) & 0xff) * 0x101);
    colour.green = static_cast<unsigned short>(((rgb >> 8) & 0xff) * 0x101);
    colour.blue = static_cast<unsigned short>((rgb & 0xff) * 0x101);
    if (XAllocColor(d, DefaultColormap(d, screen), &colour) == 0) throw std::runtime_error("XAllocColor failed");
    const Window root = RootWindow(d, screen);
    GC gc = XCreateGC(d, root, 0, nullptr);
    XSetForeground(d, gc, colour.pixel);
    XSetSubwindowMode(d, gc, IncludeInferiors);
    XFillRectangle(d, root, gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XFreeGC(d, gc);
    XSync(d, False);
}

void XvfbSession::stop_server() {
    if (server_ <= 0) return;
    end_process(server_);
    server_ = -1;
}

}  // namespace tolvarin::test
