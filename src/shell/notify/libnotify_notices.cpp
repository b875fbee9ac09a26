#include "shell/notify/libnotify_notices.h"

#include <memory>
#include <string>

#include <libnotify/notify.h>

namespace tolvarin::shell {

namespace {

struct GObjectUnref {
    void operator()(NotifyNotification* n) const { g_object_unref(n); }
};

struct GFreeChars {
    void operator()(gchar* s) const { g_free(s); }
};

struct CapsFree {
    void operator()(GList* caps) const { g_list_free_full(caps, g_free); }
};

// Whether the session's notification server reads markup in bodies; asked
// at each notice, since the server can be replaced while we run.
bool server_reads_markup() {
    const std::unique_ptr<GList, CapsFree> caps(notify_get_server_caps());
    for (const GList* c = caps.get(); c != nullptr; c = c->next) {
        if (std::string_view(static_cast<const char*>(c->data)) == "body-markup") return true;
    }
    return false;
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
