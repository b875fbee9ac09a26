#include "shell/notify/bus_notices.h"

#include <unistd.h>

#include <memory>
#include <string>
#include <utility>

namespace tolvarin::shell {

namespace {

constexpr const char* kAppName = "Tolvarin";
constexpr const char* kServer = "org.freedesktop.Notifications";
constexpr const char* kServerPath = "/org/freedesktop/Notifications";
constexpr const char* kServerInterface = "org.freedesktop.Notifications";
// How long the server has to tell whether it reads markup; the notice goes
// as plain text when it says nothing.
constexpr int kCapabilitiesWaitMs = 2000;

struct GFreeChars {
    void operator()(gchar* s) const { g_free(s); }
};

struct ConnectionUnref {
    void operator()(GDBusConnection* bus) const { g_object_unref(bus); }
};

using Connection = std::unique_ptr<GDBusConnection, ConnectionUnref>;

Connection hold(GDBusConnection* bus) {
    return Connection(bus ? G_DBUS_CONNECTION(g_object_ref(bus)) : nullptr);
}

struct VariantFree {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};

// One notice on its way, from the question of the server's capabilities to
// the notice's sending.
struct Pending {
    Connection bus;
    std::string summary;
    std::string body;
};

// The server's answer to the notice is of no use: a notice that could not be
// shown is lost.
void on_sent(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    if (GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error))
        g_variant_unref(answer);
    if (error) g_error_free(error);
}

bool reads_markup(GVariant* capabilities) {
    GVariantIter* caps = nullptr;
    g_variant_get(capabilities, "(as)", &caps);
    bool markup = false;
    const gchar* cap = nullptr;
    while (g_variant_iter_next(caps, "&s", &cap)) {
        if (std::string_view(cap) == "body-markup") markup = true;
    }
    g_variant_iter_free(caps);
    return markup;
}

// Asked at each notice, since the server can be replaced while we run.
void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* error = nullptr;
    const std::unique_ptr<GVariant, VariantFree> answer(
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
    if (error) g_error_free(error);
    const bool markup = answer && reads_markup(answer.get());
    const std::string text = notice_body(pending->body, markup);

    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "sender-pid", g_variant_new_int64(getpid()));
    // The summary is plain text to every server; only the body may be read
    // as markup.
    g_dbus_connection_call(pending->bus.get(), kServer, kServerPath, kServerInterface, "Notify",
                           g_variant_new("(susssasa{sv}i)", kAppName, 0u, "", pending->summary.c_str(), text.c_str(),
                                         &actions, &hints, -1),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_sent, nullptr);
}

// On the main thread.
void send(Pending notice) {
    GDBusConnection* bus = notice.bus.get();
    g_dbus_connection_call(bus, kServer, kServerPath, kServerInterface, "GetCapabilities", nullptr,
                           G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCapabilitiesWaitMs, nullptr,
                           on_capabilities, new Pending(std::move(notice)));
}

}  // namespace

std::string notice_body(std::string_view body, bool reads_markup) {
    if (!reads_markup) return std::string(body);
    const std::unique_ptr<gchar, GFreeChars> escaped(
        g_markup_escape_text(body.data(), static_cast<gssize>(body.size())));
    return escaped ? std::string(escaped.get()) : std::string();
}

BusNotices::BusNotices(MainLoop loop, GDBusConnection* bus)
    : loop_(std::move(loop)), bus_(bus ? G_DBUS_CONNECTION(g_object_ref(bus)) : nullptr) {}

BusNotices::~BusNotices() {
    if (bus_) g_object_unref(bus_);
}

void BusNotices::show(std::string_view title, std::string_view body) {
    if (!bus_) return;
    // Posted also on the main thread: the caller may be inside the toolkit.
    (void)loop_.post([notice = Pending{hold(bus_), std::string(title), std::string(body)}]() mutable {
        send(std::move(notice));
    });
}

}  // namespace tolvarin::shell
