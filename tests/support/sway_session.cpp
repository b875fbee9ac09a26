/*
 * Brings up a private headless Wayland desktop for a test and takes it down as one process group.
 * bring_up keeps a fixed order: the bus, whose address the rest needs, then PipeWire, then sway,
 * whose start-up command writes the display names to a file, and last the Screenshot portal,
 * polled until it answers. start puts each process into the shared group, and stop_all ends that
 * group, also after a failed start. Once up, environment gives clients the session's variables in
 * place of this process's own. run_as_unprivileged_user stands apart: it restarts a test program
 * that runs as root under another user.
 */
#include "support/sway_session.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tolvarin::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kSwayStartTimeout = 30s;
constexpr const char* kUser = "tolvarin-wayland";
constexpr const char* kPortalFolder = "/usr/share/xdg-desktop-portal/portals";

// Variables of this process that would point a client at another desktop.
bool foreign(std::string_view name) {
    return name.starts_with("XDG_") || name == "DISPLAY" || name == "WAYLAND_DISPLAY" ||
           name == "DBUS_SESSION_BUS_ADDRESS" || name == "SWAYSOCK" || name == "HOME" || name == "GDK_BACKEND";
}

// A name found in ours is skipped in the first loop so that it occurs once: PATH=/a from this
// process and PATH=/b in ours give just PATH=/b.
std::vector<std::string> merged_environment(const std::map<std::string, std::string>& ours) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        const std::string name(entry.substr(0, entry.find('=')));
        if (foreign(name) || ours.contains(name)) continue;
        env.emplace_back(*e);
    }
    for (const auto& [name, value] : ours) env.push_back(name + "=" + value);
    return env;
}

// The session's variables from the file sway's start-up command wrote.
std::map<std::string, std::string> read_env_file(const std::filesystem::path& file) {
    std::map<std::string, std::string> vars;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        // Only the first = splits, so A=b=c gives A the value b=c. A line without one is skipped.
        const auto eq = line.find('=');
        if (eq != std::string::npos) vars[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return vars;
}

// Reading the version property shows that the interface is offered, and the call makes the bus
// start the portal if it is not running yet. Each failure gives false, so the function can be
// polled.
bool screenshot_portal_answers(const std::string& address) {
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.DBus.Properties",
        "Get", g_variant_new("(ss)", "org.freedesktop.portal.Screenshot", "version"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    const bool answered = reply != nullptr;
    if (reply) g_variant_unref(reply);
    g_clear_error(&error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return answered;
}

// Searches fixed folders and gives the full path, which start needs because posix_spawn does not
// search PATH.
std::string require_program(const char* name) {
    for (const char* folder : {"/usr/bin/", "/usr/local/bin/", "/usr/libexec/"}) {
        const std::string path = std::string(folder) + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    throw std::runtime_error(std::string(name) +
                             " is not installed (scripts/setup.sh installs sway, grim, pipewire and the portals)");
}

}  // namespace

SwaySession::SwaySession(SwayOptions options) {
    try {
        // The destructor does not run when the constructor throws, so processes already started
        // have to be stopped here.
        bring_up(options);
    } catch (...) {
        stop_all();
        throw;
    }
}

void SwaySession::bring_up(const SwayOptions& options) {
    // The programs are looked up before the first start, so a missing one fails with nothing
    // running yet.
    const std::string sway = require_program("sway");
    require_program("grim");
    require_program("swaybg");
    const std::string pipewire = require_program("pipewire");
    const std::string dbus = require_program("dbus-daemon");
    require_program("xdg-desktop-portal");
    require_program("xdg-desktop-portal-wlr");
    require_program("xdg-desktop-portal-gtk");

    runtime_ = dir_ / "runtime";
    std::filesystem::create_directories(runtime_);
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    for (const char* sub : {"home/.config", "home/.local/share", "home/.cache", "home/Documents"})
        std::filesystem::create_directories(dir_ / sub);

    // Only the wlroots back-end and GTK's (which supplies the Access
    // interface, without which the Screenshot interface is not offered).
    const auto portals = dir_ / "portals";
    std::filesystem::create_directories(portals);
    for (const char* file : {"wlr.portal", "gtk.portal"})
        std::filesystem::copy_file(std::filesystem::path(kPortalFolder) / file, portals / file);

    std::map<std::string, std::string> base = folder_variables();
    // Set before the bus starts, because the portals are started by the bus and inherit its
    // environment.
    base["XDG_DESKTOP_PORTAL_DIR"] = portals.string();
    base["GTK_USE_PORTAL"] = "0";

    // dbus-daemon writes its address to standard output; it leads the
    // process group that every other part of the desktop joins.
    const auto address_file = dir_ / "bus.address";
    // --nofork keeps the daemon at the pid that start records, which is also the group's number.
    // The address gets a file apart from the log so that it can be read back alone.
    start({dbus, "--session", "--nofork", "--print-address=1"}, merged_environment(base), "dbus.log", address_file);
    if (!SwaySession::wait_for(
            [&] {
                // The file may be read while the daemon is still writing; only the line break
                // shows that the address is whole.
                const std::string text = read_file(address_file);
                const auto end = text.find('\n');
                if (end == std::string::npos) return false;
                bus_address_ = text.substr(0, end);
                return true;
            },
            kSwayStartTimeout)) {
        throw std::runtime_error("the session bus did not come up");
    }

    std::map<std::string, std::string> session = base;
    session["DBUS_SESSION_BUS_ADDRESS"] = bus_address_;
    start({pipewire}, merged_environment(session), "pipewire.log");

    // The portals are started by the bus on first use and take the display
    // from the bus's activation environment, which sway's start-up command
    // fills in before anything asks for them.
    const auto env_file = dir_ / "session.env";
    std::ostringstream config;
    config << "output * mode " << options.width << "x" << options.height << " scale " << options.scale;
    if (options.background)
        config << " bg " << options.background->string() << " stretch\n";
    else
        config << " bg #202830 solid_color\n";
    if (options.top_bar > 0) config << "bar {\n  position top\n  height " << options.top_bar << "\n}\n";
    // The activation environment is updated before env runs, so it is filled by the time
    // session.env exists. Writing to a .part file and renaming it makes session.env appear
    // complete, which matters because the wait below checks only that it exists.
    config << "xwayland enable\n"
           << "default_border none\n"
           << "exec dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY SWAYSOCK XDG_CURRENT_DESKTOP "
              "XDG_DESKTOP_PORTAL_DIR XDG_SESSION_TYPE && env > "
           << (dir_ / "session.env.part").string() << " && mv " << (dir_ / "session.env.part").string() << " "
           << env_file.string() << "\n";
    write_file(dir_ / "sway.config", config.str());
    std::map<std::string, std::string> compositor = session;
    // With these sway renders in software to a virtual output and starts without input devices, so
    // no screen or GPU is needed.
    compositor["WLR_BACKENDS"] = "headless";
    compositor["WLR_LIBINPUT_NO_DEVICES"] = "1";
    compositor["WLR_RENDERER"] = "pixman";
    start({sway, "-c", (dir_ / "sway.config").string()}, merged_environment(compositor), "sway.log");

    if (!SwaySession::wait_for([&] { return std::filesystem::exists(env_file); }, kSwayStartTimeout)) {
        throw std::runtime_error("sway did not come up:\n" + read_file(dir_ / "sway.log"));
    }
    auto vars = read_env_file(env_file);
    wayland_display_ = vars["WAYLAND_DISPLAY"];
    x_display_ = vars["DISPLAY"];
    sway_socket_ = vars["SWAYSOCK"];
    // A variable missing from the file reads as empty. An empty DISPLAY is let through, but
    // clients need the Wayland display and swaymsg needs the socket.
    if (wayland_display_.empty() || sway_socket_.empty()) {
        throw std::runtime_error("sway gave no display");
    }
    if (!SwaySession::wait_for([&] { return screenshot_portal_answers(bus_address_); }, kSwayStartTimeout)) {
        throw std::runtime_error("the Screenshot portal did not answer");
    }
}

SwaySession::~SwaySession() { stop_all(); }

// Used for the desktop's own processes and, through environment, for the clients, so both share
// one home and one runtime folder.
std::map<std::string, std::string> SwaySession::folder_variables() const {
    return {
        {"HOME", home().string()},
        {"XDG_RUNTIME_DIR", runtime_.string()},
        {"XDG_CONFIG_HOME", (home() / ".config").string()},
        {"XDG_DATA_HOME", (home() / ".local/share").string()},
        {"XDG_CACHE_HOME", (home() / ".cache").string()},
        {"XDG_CURRENT_DESKTOP", "sway"},
        {"XDG_SESSION_TYPE", "wayland"},
        {"NO_AT_BRIDGE", "1"},
    };
}

pid_t SwaySession::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& log, const std::optional<std::filesystem::path>& output) {
    const std::string errors = (dir_ / log).string();
    // Without a file of its own, standard output shares the log with the errors. Both are opened
    // for appending, so the two descriptors do not overwrite each other.
    const std::string out = output ? output->string() : errors;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // The first process starts the group.
    posix_spawnattr_setpgroup(&attr, group_ > 0 ? group_ : 0);
    // posix_spawn takes pointers to mutable characters, so the strings are copied. The copies must
    // stay unchanged from the moment their pointers are taken until the call returns.
    std::vector<std::string> owned = argv;
    std::vector<std::string> owned_env = env;
    std::vector<char*> args, envp;
    for (auto& a : owned) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : owned_env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int err = posix_spawn(&pid, owned[0].c_str(), &actions, &attr, args.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) throw std::runtime_error(owned[0] + " could not be started");
    // A first child with pid 500 makes group 500, which a later child 501 joins. The leader is not
    // reaped before stop_all, so the group is still there to join.
    if (group_ <= 0) group_ = pid;
    children_.push_back(pid);
    return pid;
}

void SwaySession::stop_all() {
    // Nothing was started, or it is already stopped, so a repeated call does nothing. The check
    // also matters for kill below: a group of 0 would mean this process's own group.
    if (group_ <= 0) return;
    // The whole group: the bus-started portals and sway's own helpers
    // (swaybg, XWayland) too.
    ::kill(-group_, SIGTERM);
    // One deadline for all children together, not five seconds for each.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (pid_t pid : children_) {
        while (::waitpid(pid, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(-group_, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    // Helpers that ignored the request.
    ::kill(-group_, SIGKILL);
    group_ = -1;
    children_.clear();
}

std::vector<std::string> SwaySession::environment(const std::map<std::string, std::string>& changes,
                                                  const std::vector<std::string>& dropped) const {
    // Later steps win: changes override the session's values, and dropped removes a name even when
    // changes set it.
    std::map<std::string, std::string> ours = folder_variables();
    ours["WAYLAND_DISPLAY"] = wayland_display_;
    ours["DISPLAY"] = x_display_;
    ours["SWAYSOCK"] = sway_socket_;
    ours["DBUS_SESSION_BUS_ADDRESS"] = bus_address_;
    for (const auto& [name, value] : changes) ours[name] = value;
    std::vector<std::string> env = merged_environment(ours);
    std::erase_if(env, [&](const std::string& entry) {
        // The = protects longer names: dropping XDG_DATA leaves XDG_DATA_HOME in place.
        return std::ranges::any_of(dropped, [&](const std::string& name) { return entry.starts_with(name + "="); });
    });
    return env;
}

TestChild SwaySession::spawn(const std::vector<std::string>& argv, const std::filesystem::path& output,
                             const std::map<std::string, std::string>& changes,
                             const std::vector<std::string>& dropped) const {
    // The child is not entered in children_, so stop_all does not wait for it; the caller deals
    // with it through the returned TestChild.
    return TestChild::spawn(argv, environment(changes, dropped), output);
}

std::string SwaySession::swaymsg(const std::vector<std::string>& args) const {
    const auto out = dir_ / "swaymsg.out";
    // Removes what an earlier call left, so that its answer is not taken for this one. The calls
    // of a session share this file and so must not overlap.
    std::filesystem::remove(out);
    std::vector<std::string> argv{"swaymsg", "-s", sway_socket_};
    argv.insert(argv.end(), args.begin(), args.end());
    TestChild child = spawn(argv, out);
    const auto status = child.wait_for(10s);
    std::string text = read_file(out);
    if (status != 0) throw std::runtime_error("swaymsg failed: " + text);
    return text;
}

void run_as_unprivileged_user(const std::vector<std::filesystem::path>& writable) {
    // This check also ends the cycle: after the restart below the program comes here again, no
    // longer as root, and goes on. For root the function does not return, so call it before any
    // work that must not run twice.
    if (::geteuid() != 0) return;
    auto die = [](const std::string& why) {
        std::fprintf(stderr, "cannot run the Wayland tests as an unprivileged user: %s\n", why.c_str());
        std::exit(1);
    };
    auto run = [](std::vector<std::string> argv) {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // Several test processes may create the user at once: whichever wins,
    // the user exists afterwards.
    if (!::getpwnam(kUser)) {
        (void)run({"/usr/sbin/useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent", "--shell",
                   "/usr/sbin/nologin", kUser});
        // The second look-up decides, not the exit status of useradd, which also fails in a
        // process that lost the race.
        if (!::getpwnam(kUser)) die("useradd failed");
    }
    const passwd* user = ::getpwnam(kUser);
    // getpwnam's result lies in storage that a later call may overwrite, so the numbers are copied
    // out at once.
    const uid_t uid = user->pw_uid;
    const gid_t gid = user->pw_gid;

    // XWayland puts its socket there; created by another user the folder
    // would later be refused by X servers that run as root.
    if (::mkdir("/tmp/.X11-unix", 01777) == 0 || errno == EEXIST) {
        struct stat st{};
        // The umask cuts the mode given to mkdir (01777 under 022 becomes 01755), so it is set
        // again here. A folder that root does not own is left as it is.
        if (::stat("/tmp/.X11-unix", &st) == 0 && st.st_uid == 0) ::chmod("/tmp/.X11-unix", 01777);
    }
    for (const auto& folder : writable) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        // The iterator does not yield the folder itself, so that is handed over after its
        // contents. lchown changes a link and not its target.
        for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            (void)::lchown(it->path().c_str(), uid, gid);
        (void)::chown(folder.c_str(), uid, gid);
    }

    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    // The arguments are separated by NUL bytes, so blanks and line breaks inside them survive.
    for (std::string arg; std::getline(cmdline, arg, '\0');) args.push_back(arg);
    std::error_code ec;
    // The first argument may be a bare name or a relative path, while this link gives the
    // program's full path.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || args.empty()) die("cannot read this program's arguments");
    std::vector<std::string> argv{"/usr/sbin/runuser", "-u", kUser, "--", self.string()};
    // args is known not to be empty here, so skipping the program's name is valid. The -- before
    // the path keeps runuser from reading the test's options as its own.
    argv.insert(argv.end(), args.begin() + 1, args.end());
    std::vector<char*> exec_args;
    for (auto& a : argv) exec_args.push_back(a.data());
    exec_args.push_back(nullptr);
    ::execv(exec_args[0], exec_args.data());
    die(std::string("runuser: ") + std::strerror(errno));
}

}  // namespace tolvarin::test
