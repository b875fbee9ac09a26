#include "shell/notify/libnotify_notices.h"

#include <memory>
#include <string>

#include <libnotify/notify.h>

namespace tolvarin::shell {

namespace {

struct GObjectUnref {
    void operator()(NotifyNotification* n) const { g_object_unref(n); }
};

}  // namespace

LibnotifyNotices::LibnotifyNotices() : ready_(notify_init("Tolvarin") != FALSE) {}

LibnotifyNotices::~LibnotifyNotices() {
    if (ready_) notify_uninit();
}

void LibnotifyNotices::show(std::string_view title, std::string_view body) {
    if (!ready_) return;
    const std::string summary(title);
    const std::string text(body);
    std::unique_ptr<NotifyNotification, GObjectUnref> notice(
        notify_notification_new(summary.c_str(), text.c_str(), nullptr));
    if (!notice) return;
    GError* error = nullptr;
    // A session without a notification server refuses; the notice is lost.
    if (!notify_notification_show(notice.get(), &error) && error) g_error_free(error);
}

}  // namespace tolvarin::shell
