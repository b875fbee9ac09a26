#include "shell/startup/launch_actions.h"

#include <gio/gio.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tolvarin::shell::launch {

namespace {

using namespace std::chrono_literals;

// A screenshot's check and a toggle's hand-off are quick; a busy instance
// may still take a moment to reach its main loop.
constexpr int kCallTimeoutMs = 10'000;
// The bus name is taken a moment before the instance serves the actions.
constexpr auto kStartingWait = 5s;
constexpr auto kStartingPoll = 50ms;

// Characters that a text renders in place of "-" or "--": the Unicode
// dashes U+2010 to U+2015, the minus sign U+2212, and the small and
// full-width hyphen-minus U+FE63 and U+FF0D, in UTF-8.
constexpr std::string_view kDashLikes[] = {
    "\u2010", "\u2011", "\u2012", "\u2013", "\u2014", "\u2015", "\u2212", "\uFE63", "\uFF0D",
};

// The argument without its leading dashes of any kind.
std::string_view undashed(std::string_view arg) {
    for (bool stripped = true; stripped;) {
        stripped = false;
        if (arg.starts_with('-')) {
            arg.remove_prefix(1);
            stripped = true;
        }
        for (std::string_view dash : kDashLikes) {
            if (arg.starts_with(dash)) {
                arg.remove_prefix(dash.size());
                stripped = true;
            }
        }
    }
    return arg;
}

bool starts_dash_like(std::string_view arg) {
    for (std::string_view dash : kDashLikes)
        if (arg.starts_with(dash)) return true;
    return false;
}

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Not served (yet): the name or the object is missing.
bool not_served(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
}

// Where GApplication serves an application: its identifier as a path.
std::string application_path(std::string_view identifier) {
    std::string path = "/";
    for (char c : identifier) path += c == '.' ? '/' : (c == '-' ? '_' : c);
    return path;
}

bool name_has_owner(GDBusConnection* bus, const std::string& name) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

// The toolkit's own road to an application's actions, which an instance of
// an earlier version serves (one that an update has replaced on disk): it
// carries the action without an answer.
HandOver activate_action(GDBusConnection* bus, const std::string& name, Action action) {
    const std::string path = application_path(name);
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, name.c_str(), path.c_str(), "org.gtk.Actions", "Activate",
        g_variant_new("(s@av@a{sv})", std::string(option_name(action)).c_str(),
                      g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0),
                      g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &raw);
    ErrorPtr error(raw);
    if (reply) {
        g_variant_unref(reply);
        return {0, {}};
    }
    return {1, unreachable_message(error.get(), true)};
}

// The name this process runs under, as `pkill -x` matches it.
std::string process_name() {
    std::ifstream comm("/proc/self/comm");
    std::string name;
    if (!std::getline(comm, name) || name.empty()) return "tolvarin";
    return name;
}

bool timed_out(const GError* error) {
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT);
}

}  // namespace

std::string_view option_name(Action action) {
    return action == Action::ToggleRecording ? "toggle-recording" : "screenshot";
}

std::optional<Action> requested_action(const std::vector<std::string>& args) {
    if (args.size() != 1) return std::nullopt;
    for (Action action : {Action::ToggleRecording, Action::Screenshot})
        if (args.front() == "--" + std::string(option_name(action))) return action;
    return std::nullopt;
}

std::optional<std::string> refused_argument(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (!starts_dash_like(arg)) continue;
        std::error_code ec;
        if (std::filesystem::exists(arg, ec)) continue;
        return "Tolvarin: \"" + arg + "\" is not an option: options start with two hyphens, as in --" +
               std::string(undashed(arg)) + " (a page may draw them as one long dash)";
    }
    return std::nullopt;
}

std::string unreachable_message(const GError* error, bool reaches_running_program) {
    if (timed_out(error)) {
        return "Tolvarin is still running but does not answer (" + std::string(error->message) +
               "). End it (for example with `pkill -KILL -x " + process_name() + "`) and start Tolvarin again.";
    }
    if (reaches_running_program) return "Tolvarin could not reach the running program: " + std::string(error->message);
    return "Tolvarin could not start: " + std::string(error->message);
}

std::string action_object_path(std::string_view identifier) { return application_path(identifier) + "/Actions"; }

std::string action_interface(std::string_view identifier) { return std::string(identifier) + ".Actions"; }

std::string action_error(std::string_view identifier) { return std::string(identifier) + ".Error.Refused"; }

HandOver hand_over(Action action, std::string_view identifier) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return {};
    const std::string name(identifier);
    const std::string path = action_object_path(identifier);
    const std::string interface = action_interface(identifier);
    const auto deadline = std::chrono::steady_clock::now() + kStartingWait;
    HandOver result;
    for (;;) {
        GError* raw = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            bus, name.c_str(), path.c_str(), interface.c_str(), "Run",
            g_variant_new("(s)", std::string(option_name(action)).c_str()), G_VARIANT_TYPE("()"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &raw);
        ErrorPtr error(raw);
        if (reply) {
            g_variant_unref(reply);
            result.status = 0;
            break;
        }
        if (gchar* remote = g_dbus_error_get_remote_error(error.get())) {
            const bool refused = action_error(identifier) == remote;
            g_free(remote);
            if (refused) {
                g_dbus_error_strip_remote_error(error.get());
                result.status = 1;
                result.message = std::string("Tolvarin: ") + error->message;
                break;
            }
        }
        // Nobody runs: the caller starts the program. An instance that owns
        // the name but serves no actions yet is starting: wait for it.
        if (!not_served(error.get()) || !name_has_owner(bus, name)) {
            if (!not_served(error.get())) {
                result.status = 1;
                result.message = unreachable_message(error.get(), true);
            }
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            result = activate_action(bus, name, action);
            break;
        }
        std::this_thread::sleep_for(kStartingPoll);
    }
    g_object_unref(bus);
    return result;
}

}  // namespace tolvarin::shell::launch
