#include "shell/windows/tiling_wm.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

#include <X11/Xlib.h>

#include "core/files/unique_fd.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/xvfb_session.h"

namespace tolvarin::shell::tiling {
namespace {

TEST(ShownWorkspaceAreas, TakesTheShownWorkspacesRectangles) {
    // As sway answers with a bar along the top of a 1280 × 720 output and a
    // second output right of it, showing workspace 3; workspace 2 is hidden.
    const std::string answer = R"([
      {"num": 1, "name": "1", "visible": true, "focused": true,
       "rect": {"x": 0, "y": 30, "width": 1280, "height": 690}, "output": "HEADLESS-1"},
      {"num": 2, "name": "2", "visible": false, "focused": false,
       "rect": {"x": 0, "y": 30, "width": 1280, "height": 690}, "output": "HEADLESS-1"},
      {"num": 3, "name": "3", "visible": true, "focused": false,
       "rect": {"x": 1280, "y": 0, "width": 1920, "height": 1080}, "output": "HEADLESS-2"}
    ])";
    EXPECT_EQ(shown_workspace_areas(answer), (std::vector<Area>{{0, 30, 1280, 690}, {1280, 0, 1920, 1080}}));

    struct Case {
        const char* name;
        std::string answer;
    };
    const Case odd[] = {
        {"not JSON", "i3-ipc"},
        {"an object", R"({"success": true})"},
        {"no rectangle", R"([{"visible": true}])"},
        {"a rectangle without height", R"([{"visible": true, "rect": {"x": 0, "y": 0, "width": 10}}])"},
        {"an empty rectangle", R"([{"visible": true, "rect": {"x": 0, "y": 0, "width": 0, "height": 10}}])"},
        {"texts for numbers", R"([{"visible": true, "rect": {"x": "0", "y": 0, "width": 10, "height": 10}}])"},
    };
    for (const Case& c : odd) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(shown_workspace_areas(c.answer).empty());
    }
}

TEST(WithinWorkspace, NarrowsAMonitorToItsWorkspace) {
    const Area left{0, 0, 1280, 720}, right{1280, 0, 1920, 1080};
    const std::vector<Area> workspaces{{0, 30, 1280, 690}, {1280, 0, 1900, 1080}};
    EXPECT_EQ(within_workspace(left, workspaces), (Area{0, 30, 1280, 690}));
    EXPECT_EQ(within_workspace(right, workspaces), (Area{1280, 0, 1900, 1080}));
    // The toolkit's own work area already narrower: the overlap of both.
    EXPECT_EQ(within_workspace(Area{0, 0, 1280, 700}, workspaces), (Area{0, 30, 1280, 670}));
    // No workspace on the monitor, or none known: the monitor's own area.
    EXPECT_EQ(within_workspace(Area{-1920, 0, 1920, 1080}, workspaces), (Area{-1920, 0, 1920, 1080}));
    EXPECT_EQ(within_workspace(left, {}), left);
}

// A window manager's socket of the test's own that answers one message as
// `answer` tells.
class FakeWindowManager {
public:
    explicit FakeWindowManager(std::function<void(int client)> answer) {
        path_ = (dir_.path() / "ipc.sock").string();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
        listener_.reset(::socket(AF_UNIX, SOCK_STREAM, 0));
        if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_.get(), 1) != 0)
            throw std::runtime_error("cannot listen");
        thread_ = std::thread([this, answer = std::move(answer)] {
            UniqueFd client(::accept(listener_.get(), nullptr, nullptr));
            if (client) answer(client.get());
        });
    }
    ~FakeWindowManager() { thread_.join(); }
    const std::string& path() const { return path_; }

    // The message as it came: its type and payload.
    static std::pair<std::uint32_t, std::string> read_message(int fd) {
        char header[14];
        if (::recv(fd, header, sizeof header, MSG_WAITALL) != sizeof header) return {~0u, ""};
        std::uint32_t length = 0, type = 0;
        std::memcpy(&length, header + 6, 4);
        std::memcpy(&type, header + 10, 4);
        std::string payload(length, '\0');
        if (length && ::recv(fd, payload.data(), length, MSG_WAITALL) != static_cast<ssize_t>(length)) return {~0u, ""};
        return {type, payload};
    }
    static void reply(int fd, std::uint32_t type, const std::string& payload) {
        std::string message = "i3-ipc";
        const auto length = static_cast<std::uint32_t>(payload.size());
        message.append(reinterpret_cast<const char*>(&length), 4);
        message.append(reinterpret_cast<const char*>(&type), 4);
        message += payload;
        (void)::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    }

private:
    test::TempDir dir_;
    std::string path_;
    UniqueFd listener_;
    std::thread thread_;
};

TEST(Ask, SpeaksTheProtocolAndGivesUpOnASilentWindowManager) {
    std::pair<std::uint32_t, std::string> heard;
    {
        FakeWindowManager wm([&](int client) {
            heard = FakeWindowManager::read_message(client);
            FakeWindowManager::reply(client, heard.first, R"([{"success":true}])");
        });
        EXPECT_EQ(ask(wm.path(), kRunCommand, "[id=42] focus"), R"([{"success":true}])");
    }
    EXPECT_EQ(heard, (std::pair<std::uint32_t, std::string>{kRunCommand, "[id=42] focus"}));

    // One that reads and never answers: the question ends in well under a
    // second, without an answer.
    {
        FakeWindowManager wm([](int client) {
            (void)FakeWindowManager::read_message(client);
            char byte;
            (void)::recv(client, &byte, 1, 0);  // until the asker hangs up
        });
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(ask(wm.path(), kGetWorkspaces, ""), std::nullopt);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    }
    // Nobody there.
    EXPECT_EQ(ask("/nonexistent/ipc.sock", kGetWorkspaces, ""), std::nullopt);
}

// i3 names its socket on the root window; a program it did not start has
// no I3SOCK and finds it there.
TEST(SocketPath, FindsI3ThroughTheRootWindowWithoutI3Sock) {
    test::XvfbSession xvfb(640, 480);
    test::ScopedEnv display("DISPLAY", xvfb.display());
    test::ScopedEnv sway("SWAYSOCK", std::nullopt);
    test::ScopedEnv i3("I3SOCK", std::nullopt);
    // Nothing on the root window: no tiling window manager.
    EXPECT_EQ(socket_path(), std::nullopt);

    FakeWindowManager wm([](int client) {
        const auto asked = FakeWindowManager::read_message(client);
        FakeWindowManager::reply(client, asked.first,
                                 R"([{"visible": true, "rect": {"x": 0, "y": 20, "width": 640, "height": 460}}])");
    });
    std::unique_ptr<Display, decltype(&XCloseDisplay)> x(XOpenDisplay(xvfb.display().c_str()), &XCloseDisplay);
    ASSERT_TRUE(x);
    const std::string& path = wm.path();
    XChangeProperty(x.get(), DefaultRootWindow(x.get()), XInternAtom(x.get(), "I3_SOCKET_PATH", False),
                    XInternAtom(x.get(), "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(path.data()), static_cast<int>(path.size()));
    XSync(x.get(), False);

    const auto found = socket_path();
    EXPECT_EQ(found, path);
    // The bar of that i3 narrows the work area. (Found nowhere, the stand-in
    // still takes its one question, so that it ends.)
    if (found != path) (void)ask(path, kGetWorkspaces, "");
    else EXPECT_EQ(shown_workspace_areas(), (std::vector<Area>{{0, 20, 640, 460}}));
    // The environment still goes first.
    test::ScopedEnv started_by_i3("I3SOCK", "/run/user/1/i3/ipc-socket.1");
    EXPECT_EQ(socket_path(), "/run/user/1/i3/ipc-socket.1");
}

// Sway names no socket on the X root window, and a program it did not start
// has no SWAYSOCK: the program finds sway's socket through the Wayland
// desktop it is on, whose process listens on the display's socket and
// names its own sway-ipc.<uid>.<pid>.sock beside it. Here this test's
// process stands in for the compositor.
TEST(SocketPath, FindsSwayThroughTheWaylandDisplayWithoutSwaySock) {
    test::TempDir runtime;
    test::ScopedEnv sway("SWAYSOCK", std::nullopt);
    test::ScopedEnv i3("I3SOCK", std::nullopt);
    test::ScopedEnv no_x("DISPLAY", std::nullopt);
    test::ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime.path().string());
    test::ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-7");
    const auto listen_at = [](const std::filesystem::path& path) {
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd.get(), 4) != 0)
            throw std::runtime_error("cannot listen at " + path.string());
        return fd;
    };
    const std::string ours = "sway-ipc." + std::to_string(::getuid()) + "." + std::to_string(::getpid()) + ".sock";
    const std::string another = "sway-ipc." + std::to_string(::getuid()) + "." + std::to_string(::getpid() + 1) + ".sock";

    // No desktop at the display: nothing, whatever sockets lie about.
    const UniqueFd other_sway = listen_at(runtime.path() / another);
    EXPECT_EQ(socket_path(), std::nullopt);

    // A desktop there, but not sway (no socket of its process's): nothing.
    const UniqueFd display = listen_at(runtime.path() / "wayland-7");
    EXPECT_EQ(socket_path(), std::nullopt);
    // A file of that name that is no socket is not taken either.
    test::write_file(runtime.path() / ours, "");
    EXPECT_EQ(socket_path(), std::nullopt);
    std::filesystem::remove(runtime.path() / ours);

    // Sway's own, not the other sway's.
    const UniqueFd sway_ipc = listen_at(runtime.path() / ours);
    EXPECT_EQ(socket_path(), (runtime.path() / ours).string());
    // The display named by its full path too.
    test::ScopedEnv full_path("WAYLAND_DISPLAY", (runtime.path() / "wayland-7").string());
    EXPECT_EQ(socket_path(), (runtime.path() / ours).string());
    // The environment still goes first.
    test::ScopedEnv started_by_sway("SWAYSOCK", "/run/user/1/sway-ipc.1.2.sock");
    EXPECT_EQ(socket_path(), "/run/user/1/sway-ipc.1.2.sock");
}

}  // namespace
}  // namespace tolvarin::shell::tiling
