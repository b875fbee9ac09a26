/*
 * Answers the web views' requests for the program's three custom schemes. register_uri_schemes
 * builds one SchemeHandlers and gives its raw pointer to all three callbacks, so the returned
 * registration must outlive their use. Program pages come from the asset table and local files
 * through the allow list, both within the callback; a command call goes through OrderedCalls to
 * the router and may be answered later. All of them end in `finish`, which builds the WebKit
 * response.
 */
#include "shell/gtk/uri_schemes.h"

#include <libsoup/soup.h>

#include "core/json/json.h"
#include "recording/snip/snip_timing.h"
#include "shell/assets/asset_request.h"
#include "shell/gtk/ordered_calls.h"
#include "shell/windows/page_origin.h"

namespace tolvarin::shell {

// The windows are only borrowed, while the services are shared, so a call still in progress can
// keep them alive by itself.
struct SchemeHandlers {
    WebWindows* windows;
    std::shared_ptr<const SchemeServices> services;
    std::shared_ptr<OrderedCalls> calls;
};

// Defined here because the header only declares SchemeHandlers, and a delete needs the complete
// type.
void SchemeHandlersDelete::operator()(SchemeHandlers* handlers) const { delete handlers; }

namespace {

constexpr std::string_view kAppScheme = "tolvarin";
constexpr std::string_view kAssetScheme = "asset";
constexpr std::string_view kIpcScheme = "ipc";

using Context = SchemeHandlers;

void finish(WebKitURISchemeRequest* request, int status, std::string_view content_type,
            const std::vector<std::pair<std::string, std::string>>& headers, std::string body) {
    // The body moves to the heap because WebKit may read the stream after this function returns;
    // the bytes' free function deletes it with the last reference.
    auto* bytes = new std::string(std::move(body));
    GBytes* data = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                              [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    soup_message_headers_append(soup_headers, "Cache-Control", "no-store");
    // The response takes ownership of the headers, so they are not freed below with the other
    // objects.
    webkit_uri_scheme_response_set_http_headers(response, soup_headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(data);
}

void finish_answer(WebKitURISchemeRequest* request, const ipc::Answer& answer, std::string_view origin) {
    // The status tells the page whether the call succeeded, 200 or 400; the body is the answer's
    // JSON in both cases.
    finish(request, answer.ok ? 200 : 400, "application/json", {{"Access-Control-Allow-Origin", std::string(origin)}},
           answer.json);
}

std::string page_origin(WebKitURISchemeRequest* request) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return uri ? origin_of(uri) : std::string();
}

void serve_app(WebKitURISchemeRequest* request, gpointer data) {
    const auto& ctx = *static_cast<Context*>(data);
    const auto& s = *ctx.services;
    const char* path = webkit_uri_scheme_request_get_path(request);
    AssetAnswer answer = answer_asset_request(*s.assets, path ? path : "/",
                                              AssetServing{s.content_security_policy, s.origin});
    finish(request, answer.status, answer.content_type, answer.headers, std::move(answer.body));
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    const auto& ctx = *static_cast<Context*>(data);
    const auto& s = *ctx.services;
    auto refuse = [&](int status, std::string text) {
        finish(request, status, "text/plain", {{"Access-Control-Allow-Origin", s.origin}}, std::move(text));
    };
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    // Three conditions come before the address is even parsed: the request has a view, the view
    // belongs to a known window, and the page it shows has the program's origin.
    if (!view || !ctx.windows->label_of(view) || page_origin(request) != s.origin) return refuse(403, "forbidden");
    auto file = asset_path_of(webkit_uri_scheme_request_get_uri(request));
    if (file.empty()) return refuse(400, "not a local file address");
    auto bytes = s.allowed_files->read(file);
    // Any failed read is answered with 403 and the reader's own message, whatever the cause.
    if (!bytes) return refuse(403, bytes.error().message());
    if (file.filename().string().starts_with("frozen-screen-")) snip::mark("frozen picture read by the page");
    finish(request, 200, asset_content_type(file.filename().string()), {{"Access-Control-Allow-Origin", s.origin}},
           std::move(*bytes));
}

// Checks the window, the method and the command name in turn, then queues the call. Refusals up to
// there are finished at once and take no extra reference.
void serve_ipc(WebKitURISchemeRequest* request, gpointer data) {
    const auto& ctx = *static_cast<Context*>(data);
    const auto& s = *ctx.services;
    const std::string allowed_origin = s.origin;
    auto refuse = [&](std::string text) { finish_answer(request, ipc::ipc_text(text), allowed_origin); };

    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto label = view ? ctx.windows->label_of(view) : std::nullopt;
    if (!label) return refuse("no window of this program");
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::string_view(method) != "POST") return refuse("calls are POST requests");

    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    std::string command;
    if (raw_path && raw_path[0] == '/') {
        // Command names hold characters that are escaped in a path: "/plugin%3Aevent%7Clisten"
        // gives "plugin:event|listen". A malformed escape yields null, which leaves the command
        // empty and refused below.
        gchar* decoded = g_uri_unescape_string(raw_path + 1, nullptr);
        if (decoded) {
            command = decoded;
            g_free(decoded);
        }
    }
    if (command.empty()) return refuse("a call names its command");

    // Finished once, whether the call is refused or answered.
    g_object_ref(request);
    const std::string origin = page_origin(request);
    // The reference taken above keeps the request alive until its answer. Each path drops it once,
    // right after finishing: the refusal branch or the router's responder, which must therefore be
    // called exactly once.
    ctx.calls->add(CallHead{command, *label, origin}, webkit_uri_scheme_request_get_http_body(request),
                   [request, services = ctx.services, window = *label, origin, command](CallArguments args) mutable {
                       const std::string allowed = services->origin;
                       if (!args) {
                           finish_answer(request, ipc::ipc_text(args.error().answer), allowed);
                           g_object_unref(request);
                           return;
                       }
                       // The responder holds its own copy of the allowed origin, so it does not
                       // depend on this closure still existing.
                       services->route(PageCall{std::move(window), std::move(origin), std::move(command),
                                                std::move(*args)},
                                       [request, allowed](ipc::Answer answer) {
                                           finish_answer(request, answer, allowed);
                                           g_object_unref(request);
                                       });
                   });
}

void register_one(WebKitWebContext* context, std::string_view scheme, WebKitURISchemeRequestCallback callback,
                  Context* ctx) {
    // No destroy callback is given, so the web context never frees `ctx`; the registration does.
    webkit_web_context_register_uri_scheme(context, std::string(scheme).c_str(), callback, ctx, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Marked secure so that its content is not treated as mixed content, and open to CORS so that
    // pages can make cross-origin requests to it.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(scheme).c_str());
}

}  // namespace

SchemeRegistration register_uri_schemes(WebWindows& windows, std::shared_ptr<const SchemeServices> services) {
    // Must come first: it reads fields of `services`, which the next statement moves away.
    auto calls = OrderedCalls::create(services->loop, services->log, services->gate);
    SchemeRegistration handlers(new SchemeHandlers{&windows, std::move(services), std::move(calls)});
    register_one(windows.context(), kAppScheme, serve_app, handlers.get());
    register_one(windows.context(), kAssetScheme, serve_asset, handlers.get());
    register_one(windows.context(), kIpcScheme, serve_ipc, handlers.get());
    return handlers;
}

}  // namespace tolvarin::shell
