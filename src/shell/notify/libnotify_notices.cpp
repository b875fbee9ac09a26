#include "shell/notify/libnotify_notices.h"

#include <memory>
#include <string>

#include <gio/gio.h>
#include <libnotify/notify.h>

namespace tolvarin::shell {

namespace {

struct GObjectUnref {
    void operator()(NotifyNotification* n) const { g_object_unref(n); }
};

struct GFreeChars {
    void operator()(gchar* s) const { g_free(s); }
};

struct GObjectFree {
    void operator()(gpointer object) const { g_object_unref(object); }
};

struct VariantFree {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};

// Whether the session's notification server reads markup in bodies; asked
// at each notice, since the server can be replaced while we run. Asked on
// the bus directly: libnotify's own question logs a warning each time a
// session has no notification server, and such a notice is simply lost.
bool server_reads_markup() {
    GError* error = nullptr;
    const std::unique_ptr<GDBusConnection, GObjectFree> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus) {
        if (error) g_error_free(error);
        return false;
    }
    const std::unique_ptr<GVariant, VariantFree> answer(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
        "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error));
    if (!answer) {
        if (error) g_error_free(error);
        return false;
    }
    GVariantIter* caps = nullptr;
    g_variant_get(answer.get(), "(as)", &caps);
    bool markup = false;
    const gchar* cap = nullptr;
    while (g_variant_iter_next(caps, "&s", &cap)) {
        if (std::string_view(cap) == "body-markup") markup = true;
    }
    g_variant_iter_free(caps);
    return markup;
}

}  // namespace

std::string notice_body(std::string_view body, bool reads_markup) {
    if (!reads_markup) return std::string(body);
    const std::unique_ptr<gchar, GFreeChars> escaped(
        g_markup_escape_text(body.data(), static_cast<gssize>(body.size())));
    return escaped ? std::string(escaped.get()) : std::string();
}

LibnotifyNotices::LibnotifyNotices() : ready_(notify_init("Tolvarin") != FALSE) {}

LibnotifyNotices::~LibnotifyNotices() {
    if (ready_) notify_uninit();
}

void LibnotifyNotices::show(std::string_view title, std::string_view body) {
    if (!ready_) return;
    // The summary is plain text to every server; only the body may be read
    // as markup.
    const std::string summary(title);
    const std::string text = notice_body(body, server_reads_markup());
    std::unique_ptr<NotifyNotification, GObjectUnref> notice(
        notify_notification_new(summary.c_str(), text.c_str(), nullptr));
    if (!notice) return;
    GError* error = nullptr;
    // A session without a notification server refuses; the notice is lost.
    if (!notify_notification_show(notice.get(), &error) && error) g_error_free(error);
}

}  // namespace tolvarin::shell
