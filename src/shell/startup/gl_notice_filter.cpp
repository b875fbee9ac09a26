/*
 * A GLib log writer searches each warning's fields for one fixed message prefix, swallows a match
 * and passes the rest to GLib's default writer.
 */
#include "shell/startup/gl_notice_filter.h"

#include <glib.h>

#include <cstring>

namespace tolvarin::shell {

namespace {

constexpr std::string_view kNotice = "Disabled hardware acceleration because GTK failed to initialize GL";

GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
    if (level & G_LOG_LEVEL_WARNING) {
        for (gsize i = 0; i < count; ++i) {
            if (std::strcmp(fields[i].key, "MESSAGE") != 0 || !fields[i].value) continue;
            const auto* text = static_cast<const char*>(fields[i].value);
            // A negative length marks a null-terminated string; otherwise the field is exactly
            // that many bytes and may lack a terminator.
            const std::string_view message =
                fields[i].length < 0 ? std::string_view(text) : std::string_view(text, fields[i].length);
            if (is_gl_off_notice(message)) return G_LOG_WRITER_HANDLED;
        }
    }
    return g_log_writer_default(level, fields, count, data);
}

}  // namespace

bool is_gl_off_notice(std::string_view message) { return message.starts_with(kNotice); }

// GLib takes a writer function only once per process, so a second call is an error.
void drop_gl_off_notice() { g_log_set_writer_func(write_log, nullptr, nullptr); }

}  // namespace tolvarin::shell
