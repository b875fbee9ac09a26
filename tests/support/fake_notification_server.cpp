/*
 * Answers the notification interface on the test's bus and keeps the summary and body of each
 * Notify call. A BusObjectThread owns the connection and calls State::on_call on its own thread,
 * while the test sets capabilities and reads notices from another. The two sides share caps and
 * notices under one mutex.
 */
#include "support/fake_notification_server.h"

#include <gio/gio.h>

#include <mutex>

#include "support/bus_object_thread.h"

namespace tolvarin::test {

namespace {

constexpr const char* kServerName = "org.freedesktop.Notifications";
constexpr const char* kServerPath = "/org/freedesktop/Notifications";

// GDBus checks incoming calls against this description and refuses unknown methods or wrong
// argument types itself. on_call relies on that when it picks arguments by position, so a change
// here must be matched there.
constexpr const char* kNotificationsIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

}  // namespace

struct FakeNotificationServer::State {
    mutable std::mutex mutex;
    std::vector<std::string> caps{"body"};
    std::vector<Notice> notices;
    // Declared last, so it is destroyed first: its thread is joined while the mutex and the lists
    // it uses still exist.
    std::unique_ptr<BusObjectThread> bus;

    // Each branch must answer exactly once, since returning a value also gives up the invocation.
    void on_call(const gchar* method_name, GVariant* parameters, GDBusMethodInvocation* invocation) {
        const std::string_view method(method_name);
        if (method == "GetCapabilities") {
            GVariantBuilder answer;
            g_variant_builder_init(&answer, G_VARIANT_TYPE("as"));
            {
                // The lock covers just the copying of the list; the answer is sent after it is
                // released.
                std::lock_guard lock(mutex);
                for (const std::string& cap : caps) g_variant_builder_add(&answer, "s", cap.c_str());
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &answer));
        } else if (method == "Notify") {
            const gchar* summary = nullptr;
            const gchar* body = nullptr;
            // Of Notify's arguments, numbered from 0, 3 is the summary and 4 the body. "&s"
            // borrows the text from parameters, so Notice takes copies.
            g_variant_get_child(parameters, 3, "&s", &summary);
            g_variant_get_child(parameters, 4, "&s", &body);
            guint32 id = 0;
            {
                std::lock_guard lock(mutex);
                notices.push_back(Notice{summary ? summary : "", body ? body : ""});
                // The id is the count after adding, so the first notice gets 1 and the third 3; 0
                // is not a valid id in the protocol. The id to replace is not looked at: a
                // replacement is recorded as one more notice with a new id.
                id = static_cast<guint32>(notices.size());
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
        } else if (method == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(ssss)", "fake", "tolvarin tests", "1", "1.2"));
        } else {
            // CloseNotification is the one declared method left; it has no output, and the
            // recorded notice stays in the list.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }
};

FakeNotificationServer::FakeNotificationServer(const std::string& bus_address) : state_(std::make_unique<State>()) {
    // The lambda holds the State rather than this object. Calls may come in before the bus member
    // is assigned, which is fine because on_call does not use it.
    State* s = state_.get();
    state_->bus = std::make_unique<BusObjectThread>(
        bus_address, kServerName, kServerPath, kNotificationsIntrospection,
        [s](GDBusConnection*, const gchar*, const gchar* method, GVariant* parameters,
            GDBusMethodInvocation* invocation) { s->on_call(method, parameters, invocation); });
}

FakeNotificationServer::~FakeNotificationServer() = default;

// Applies to later GetCapabilities calls; an answer already built keeps the old list.
void FakeNotificationServer::set_capabilities(std::vector<std::string> caps) {
    std::lock_guard lock(state_->mutex);
    state_->caps = std::move(caps);
}

// Returns a copy made under the lock, so notices that arrive later do not change the caller's
// list.
std::vector<FakeNotificationServer::Notice> FakeNotificationServer::notices() const {
    std::lock_guard lock(state_->mutex);
    return state_->notices;
}

}  // namespace tolvarin::test
