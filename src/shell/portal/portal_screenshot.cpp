/*
 * Asks the desktop portal for a picture of the screen over D-Bus and returns it as PNG bytes or
 * decoded pixels. The portal first accepts the request, then sends a signal with the URI of a
 * file, which is read and removed. The calling thread blocks all the while, running a main context
 * made for this one call. ScreenshotPortal adds the memory that a picture was once obtained.
 */
#include "shell/portal/portal_screenshot.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "core/files/unique_fd.h"
#include "shell/portal/session_bus.h"

namespace tolvarin::portal {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenshotInterface = "org.freedesktop.portal.Screenshot";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kRequestPrefix = "/org/freedesktop/portal/desktop/request/";
// The portal answers the call itself at once; only the picture takes long.
constexpr int kCallTimeoutMs = 10'000;

// Response codes of a portal request.
constexpr guint32 kResponseSuccess = 0;
constexpr guint32 kResponseCancelled = 1;

// Atomic, so that calls on several threads get different tokens and with them different request
// paths.
std::atomic<unsigned> g_token_counter{0};

AppError capture_error(std::string_view reason) {
    return AppError::io("Could not capture the screen (" + std::string(reason) + ")");
}

struct ContextUnref {
    void operator()(GMainContext* context) const { g_main_context_unref(context); }
};

// The object path the portal gives the request for `token`: the caller's
// unique name without its colon, dots made underscores.
std::string request_path(GDBusConnection* bus, const std::string& token) {
    std::string sender = g_dbus_connection_get_unique_name(bus) ? g_dbus_connection_get_unique_name(bus) : "";
    // With the sender ":1.42" and the token "tolvarin900_1" the path ends in
    // "request/1_42/tolvarin900_1". It must equal the portal's own path, or the signal is never
    // matched.
    if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.') c = '_';
    return kRequestPrefix + sender + "/" + token;
}

struct Answer {
    bool arrived = false;
    // Starts as neither success nor cancelled, so an unfilled answer cannot pass for a picture.
    guint32 response = 2;
    std::string uri;
};

// Runs inside the waiting loop, on the thread that owns the Answer, so no lock is needed.
void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                 gpointer data) {
    auto& answer = *static_cast<Answer*>(data);
    // Only the first well-formed answer counts. One of another type is ignored and the wait goes
    // on, since unpacking it below would not fit the format.
    if (answer.arrived || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    g_autoptr(GVariant) results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &answer.response, &results);
    const gchar* uri = nullptr;
    // "&s" only borrows the text from results, so it is copied before results is released.
    if (g_variant_lookup(results, "uri", "&s", &uri) && uri) answer.uri = uri;
    answer.arrived = true;
}

gboolean on_timeout(gpointer data) {
    *static_cast<bool*>(data) = true;
    return G_SOURCE_REMOVE;
}

// The picture the portal wrote: opened without following a link, removed
// at once, read whole through the descriptor.
Result<std::string> read_and_remove(const std::string& uri) {
    // Gives null for anything that is not a valid file URI.
    g_autofree gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!path) return fail(capture_error("the desktop gave no file"));
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return fail(capture_error("the picture could not be opened"));
    (void)::unlink(path);
    // Asked of the descriptor, because the name is already gone.
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(capture_error("the desktop gave no file"));
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended before the size it reported; that is an error, so a cut-off
        // picture is not returned.
        if (n <= 0) return fail(capture_error("the picture could not be read"));
        have += static_cast<std::size_t>(n);
    }
    return bytes;
}

}  // namespace

Result<std::string> take_screenshot_png(const ScreenshotConfig& config) {
    const BusConnection bus = connect_session_bus(config.bus_address);
    if (!bus) return fail(capture_error("no session bus"));
    const std::string token = "tolvarin" + std::to_string(::getpid()) + "_" + std::to_string(++g_token_counter);
    const std::string handle = request_path(bus.get(), token);

    // The answer is a signal on the request object; listening starts before
    // the call so that a fast answer is not missed. Its delivery goes to a
    // context of this call alone.
    const std::unique_ptr<GMainContext, ContextUnref> context(g_main_context_new());
    // GDBus delivers a signal to the context that was the thread's default at subscription, so the
    // push has to come before it.
    g_main_context_push_thread_default(context.get());
    Answer answer;
    const guint subscription =
        g_dbus_connection_signal_subscribe(bus.get(), kPortalName, kRequestInterface, "Response", handle.c_str(),
                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response, &answer, nullptr);

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(FALSE));
    g_autoptr(GError) error = nullptr;
    // The call takes over the parameters, the ended builder included. A signal that arrives while
    // it blocks waits in the context until the loop below runs.
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus.get(), kPortalName, kPortalPath, kScreenshotInterface, "Screenshot",
        g_variant_new("(sa{sv})", "", &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
        nullptr, &error);

    bool timed_out = false;
    if (reply) {
        // Without the timer the blocking iteration could wait forever for a signal. The time
        // counts from the portal's reply, so the call before it can add up to 10 seconds.
        GSource* timer = g_timeout_source_new(static_cast<guint>(config.timeout.count()));
        g_source_set_callback(timer, on_timeout, &timed_out, nullptr);
        g_source_attach(timer, context.get());
        while (!answer.arrived && !timed_out) g_main_context_iteration(context.get(), TRUE);
        // Harmless if the timer has already fired and been removed; the reference held here keeps
        // it valid until the unref.
        g_source_destroy(timer);
        g_source_unref(timer);
        if (!answer.arrived) {
            // Takes a question the desktop may still show off the screen.
            g_dbus_connection_call(bus.get(), kPortalName, handle.c_str(), kRequestInterface, "Close", nullptr,
                                   nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, nullptr);
        }
    }
    // The subscription points at the local answer, so it has to end before any return. That is why
    // failures are reported only after this cleanup.
    g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
    g_main_context_pop_thread_default(context.get());

    // Tested first: without a reply the loop never ran, and the next line would call it a timeout.
    if (!reply) return fail(capture_error("the desktop has no screenshot service"));
    if (!answer.arrived) return fail(capture_error("timed out"));
    if (answer.response == kResponseCancelled) return fail(capture_error("not allowed"));
    // Success without a URI is treated like a refusal, as there is no file to read.
    if (answer.response != kResponseSuccess || answer.uri.empty()) return fail(capture_error("the desktop refused"));
    return read_and_remove(answer.uri);
}

Result<screenshots::RgbaImage> decode_screenshot(std::string_view png) {
    auto image = screenshots::read_png_bytes(png);
    if (!image) return fail(capture_error(image.error()));
    return std::move(*image);
}

Result<screenshots::RgbaImage> take_screenshot(const ScreenshotConfig& config) {
    return decode_screenshot(TRY(take_screenshot_png(config)));
}

Result<std::string> ScreenshotPortal::take_png() {
    auto picture = take_screenshot_png(config_);
    // Set once the bytes are here, before any decoding, so a picture that cannot be decoded still
    // counts. A later failure does not clear it.
    if (picture) worked_.store(true);
    return picture;
}

Result<screenshots::RgbaImage> ScreenshotPortal::take() { return decode_screenshot(TRY(take_png())); }

}  // namespace tolvarin::portal
