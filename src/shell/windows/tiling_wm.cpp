#include "shell/windows/tiling_wm.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/files/unique_fd.h"
#include "core/json/json.h"
#include "shell/windows/x11_root_text.h"

namespace tolvarin::shell::tiling {

namespace {

constexpr std::string_view kMagic = "i3-ipc";
constexpr std::size_t kHeader = 6 + 4 + 4;
// The answers we ask for are a few kilobytes; a tree of thousands of
// windows stays far below this.
constexpr std::uint32_t kMaxAnswer = 16u << 20;
constexpr int kTimeoutMs = 300;

bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            if (sent < 0 && errno == EINTR) continue;
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool read_all(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::recv(fd, data, size, 0);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            return false;
        }
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// A socket connected to the one at `path`, whose connecting, sending and
// receiving each give up after the timeout.
std::optional<UniqueFd> connected_to(const std::string& path) {
    sockaddr_un address{};
    if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return std::nullopt;
    const timeval timeout{0, kTimeoutMs * 1000};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return std::nullopt;
    return fd;
}

// Sway's socket when sway is the desktop of $WAYLAND_DISPLAY. Sway names it
// for its user and its process, in its runtime folder:
// sway-ipc.<uid>.<pid>.sock. The process is the one that listens on the
// display's socket, as the kernel tells whoever connects there.
std::optional<std::string> sway_socket_of_display() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!display || !*display || !runtime || *runtime != '/') return std::nullopt;
    const std::string display_path = *display == '/' ? display : std::string(runtime) + "/" + display;
    const auto fd = connected_to(display_path);
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (!fd || ::getsockopt(fd->get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0) return std::nullopt;
    // Only a desktop of this user's own, and a socket it made.
    const uid_t uid = ::getuid();
    if (peer.uid != uid) return std::nullopt;
    std::string path = std::string(runtime) + "/sway-ipc." + std::to_string(uid) + "." + std::to_string(peer.pid) + ".sock";
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != uid) return std::nullopt;
    return path;
}

}  // namespace

std::optional<std::string> socket_path() {
    for (const char* name : {"SWAYSOCK", "I3SOCK"})
        if (const char* path = std::getenv(name); path && *path) return std::string(path);
    // A program that the window manager did not start itself (a login item,
    // one started from a terminal of another session or by a service) finds
    // it through the display: sway's through the Wayland desktop's process,
    // i3's on the X root window, as i3-msg does.
    if (auto path = sway_socket_of_display()) return path;
    if (auto path = x11_root_text("I3_SOCKET_PATH"); path && !path->empty()) return path;
    return std::nullopt;
}

std::vector<Area> shown_workspace_areas(std::string_view answer) {
    std::vector<Area> out;
    const auto parsed = json::parse(answer, json::DuplicateKeys::KeepLast);
    if (!parsed || !parsed->is_array()) return out;
    for (const auto& workspace : *parsed) {
        if (!workspace.is_object() || !workspace.value("visible", false)) continue;
        const auto rect = workspace.find("rect");
        if (rect == workspace.end() || !rect->is_object()) continue;
        const auto number = [&](const char* key) -> std::optional<std::int32_t> {
            const auto v = rect->find(key);
            if (v == rect->end() || !v->is_number_integer()) return std::nullopt;
            return static_cast<std::int32_t>(std::clamp<std::int64_t>(v->get<std::int64_t>(), -(1 << 24), 1 << 24));
        };
        const auto x = number("x"), y = number("y"), width = number("width"), height = number("height");
        if (!x || !y || !width || !height || *width <= 0 || *height <= 0) continue;
        out.push_back({*x, *y, *width, *height});
    }
    return out;
}

std::optional<std::string> ask(const std::string& socket, std::uint32_t type, std::string_view payload) {
    const auto connected = connected_to(socket);
    if (!connected) return std::nullopt;
    const UniqueFd& fd = *connected;

    std::string message(kMagic);
    const auto length = static_cast<std::uint32_t>(payload.size());
    message.append(reinterpret_cast<const char*>(&length), 4);
    message.append(reinterpret_cast<const char*>(&type), 4);
    message.append(payload);
    if (!send_all(fd.get(), message.data(), message.size())) return std::nullopt;

    char header[kHeader];
    if (!read_all(fd.get(), header, kHeader) || std::string_view(header, 6) != kMagic) return std::nullopt;
    std::uint32_t size = 0;
    std::memcpy(&size, header + 6, 4);
    if (size > kMaxAnswer) return std::nullopt;
    std::string answer(size, '\0');
    if (!read_all(fd.get(), answer.data(), size)) return std::nullopt;
    return answer;
}

std::optional<std::vector<Area>> shown_workspace_areas() {
    const auto socket = socket_path();
    if (!socket) return std::nullopt;
    const auto answer = ask(*socket, kGetWorkspaces, "");
    if (!answer) return std::nullopt;
    return shown_workspace_areas(*answer);
}

Area within_workspace(const Area& base, const std::vector<Area>& workspaces) {
    for (const Area& w : workspaces) {
        const std::int64_t mid_x = std::int64_t{w.x} + w.width / 2, mid_y = std::int64_t{w.y} + w.height / 2;
        if (mid_x < base.x || mid_x >= std::int64_t{base.x} + base.width || mid_y < base.y ||
            mid_y >= std::int64_t{base.y} + base.height)
            continue;
        const std::int32_t left = std::max(base.x, w.x), top = std::max(base.y, w.y);
        const std::int64_t right = std::min(std::int64_t{base.x} + base.width, std::int64_t{w.x} + w.width);
        const std::int64_t bottom = std::min(std::int64_t{base.y} + base.height, std::int64_t{w.y} + w.height);
        if (right <= left || bottom <= top) continue;
        return {left, top, static_cast<std::int32_t>(right - left), static_cast<std::int32_t>(bottom - top)};
    }
    return base;
}

}  // namespace tolvarin::shell::tiling
