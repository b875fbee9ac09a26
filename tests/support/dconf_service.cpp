/*
 * Runs the installed dconf-service as a child on the test's bus and drives it with gsettings
 * processes. The constructor starts the bus monitor, connects, spawns the service and polls until
 * its name has an owner. Reads and writes both pass through gsettings(), one child and one output
 * file per run. changes_asked() sends a marker call and counts the changes that the monitor's text
 * shows before it.
 */
#include "support/dconf_service.h"

#include <gio/gio.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace tolvarin::test {

namespace {

constexpr const char* kService = "/usr/libexec/dconf-service";
constexpr const char* kName = "ca.desrt.dconf";
constexpr const char* kWriterPath = "/ca/desrt/dconf/Writer/user";
constexpr const char* kWriter = "ca.desrt.dconf.Writer";

// The state letter follows the command name, which is in parentheses and may itself hold spaces or
// parentheses, hence the search from the end. In "123 (dconf-service) T 1" the last ')' is at 18
// and the state at 20. Text without a ')' counts as not stopped.
bool stopped(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

// Polls `done` for up to `wait`; only a guard against a peer that hangs.
template <class F>
bool wait_until(F&& done, std::chrono::seconds wait = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // The condition is tried at least once, even with a wait of zero. Time spent inside it is not
    // cut short, so the total can exceed the limit.
    do {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

}  // namespace

DconfService::DconfService(PrivateSessionBus& bus, std::vector<std::string> environment)
    : bus_(bus), environment_(std::move(environment)) {
    if (!std::filesystem::exists(kService)) throw std::runtime_error("dconf-service is not installed");
    // The filter takes in the whole writer interface, so the monitor shows the marker calls of
    // changes_asked() as well as the real changes.
    if (!bus_.start_monitor(std::string("type='method_call',interface='") + kWriter + "'"))
        throw std::runtime_error("the bus monitor did not start");
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        bus_.address().c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection_) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("the bus cannot be reached: " + message);
    }
    service_ = TestChild::spawn({kService}, environment_, dir_ / "service.log");
    bool exited = false;
    const bool owned = wait_until([&] {
        // A service that has ended also stops the polling, since it can no longer take the name.
        // That makes owned true as well, so exited is what tells the two apart below.
        if (service_.wait_for(std::chrono::milliseconds(0)) || !service_.running()) return exited = true;
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", kName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        // A failed query counts as "not yet" and is tried again.
        if (!reply) return false;
        gboolean has = FALSE;
        g_variant_get(reply, "(b)", &has);
        g_variant_unref(reply);
        return has == TRUE;
    });
    if (!owned || exited) {
        // The destructor does not run when the constructor throws, so the connection is released
        // by hand. The log can still be read here, because dir_ is destroyed after the throw.
        g_object_unref(connection_);
        throw std::runtime_error("dconf-service did not take its name: " + read_file(dir_ / "service.log"));
    }
}

DconfService::~DconfService() {
    // A stopped process cannot act on SIGTERM, so one left stopped by a Hang is continued before
    // it is ended.
    if (service_.running()) kill(service_.pid(), SIGCONT);
    service_.end();
    g_object_unref(connection_);
}

std::pair<int, std::string> DconfService::gsettings(const std::vector<std::string>& args) const {
    // The number keeps runs apart: the first writes gsettings-0, the next gsettings-1.
    const auto output = dir_ / ("gsettings-" + std::to_string(runs_++));
    std::vector<std::string> argv{"gsettings"};
    argv.insert(argv.end(), args.begin(), args.end());
    TestChild child = TestChild::spawn(argv, environment_, output);
    // gsettings waits for the service it writes to: a guard only.
    const auto status = child.wait_for(std::chrono::seconds(60));
    std::string text = read_file(output);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // The status is -1 when gsettings did not finish within the limit.
    return {status.value_or(-1), text};
}

std::string DconfService::get(const std::string& schema, const std::string& key) const {
    auto [status, text] = gsettings({"get", schema, key});
    // An empty result means failure: a key holding an empty string is printed as two quotes.
    return status == 0 ? text : std::string();
}

bool DconfService::set(const std::string& schema, const std::string& key, const std::string& value) const {
    return gsettings({"set", schema, key, value}).first == 0;
}

int DconfService::changes_asked() {
    // A call of our own that the monitor sees after everything the bus
    // passed on before it, and that asks for no answer: the service may be
    // stopped.
    const std::string marker = "CountedUpTo" + std::to_string(++markers_);
    // Sent from the connection made in the constructor, with a member name that differs for each
    // call, so a marker left by an earlier count cannot be mistaken for this one.
    GDBusMessage* message = g_dbus_message_new_method_call(kName, kWriterPath, kWriter, marker.c_str());
    g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    // Sending merely queues the message; the flush waits until it has been written out to the bus.
    const bool sent = g_dbus_connection_send_message(connection_, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                                     nullptr) &&
                      g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    g_object_unref(message);
    if (!sent) return -1;
    std::string seen;
    // The line end is part of the search, so CountedUpTo1 does not match CountedUpTo10.
    const std::string mark = "member=" + marker + "\n";
    if (!wait_until([&] {
            seen = bus_.monitor_output();
            return seen.find(mark) != std::string::npos;
        }))
        return -1;
    // Changes after the marker are cut off. The count runs from the monitor's start, not from the
    // last call: with Change, CountedUpTo1, Change, CountedUpTo2 in the text, the first call gives
    // 1 and the second 2.
    seen.resize(seen.find(mark));
    int changes = 0;
    for (std::size_t at = seen.find("member=Change\n"); at != std::string::npos;
         at = seen.find("member=Change\n", at + 1))
        ++changes;
    return changes;
}

DconfService::Hang::Hang(pid_t pid) : pid_(pid) {
    // For kill(), 0 means the caller's process group and -1 nearly all processes, so such values
    // must not get through.
    if (pid_ <= 0) return;
    kill(pid_, SIGSTOP);
    // SIGSTOP takes effect a moment after kill() returns; waiting for the state to show keeps the
    // service from answering a call made right after this.
    wait_until([&] { return stopped(pid_); });
}

DconfService::Hang::~Hang() {
    if (pid_ > 0) kill(pid_, SIGCONT);
}

}  // namespace tolvarin::test
