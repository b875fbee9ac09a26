#include "core/secrets/secret_service_prompt.h"

#include <atomic>
#include <memory>
#include <optional>

#include "core/secrets/secret_service_calls.h"

namespace tolvarin::secrets {
namespace {

constexpr const char* kPromptInterface = "org.freedesktop.Secret.Prompt";
// No window of ours to put the prompt in front of.
constexpr const char* kNoWindow = "";

// What the callbacks of one prompt share; they all run on the private
// context of the thread that waits, while it waits, but the cancellation,
// which comes from any thread.
struct Waiting {
    std::optional<PromptEnd> end;
    bool prompt_call_pending = false;
    std::atomic<bool> cancelled{false};
    GMainContext* context = nullptr;
};

void on_completed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                  gpointer data) {
    auto* waiting = static_cast<Waiting*>(data);
    if (waiting->end) return;
    gboolean dismissed = TRUE;
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)"))) g_variant_get_child(parameters, 0, "b", &dismissed);
    waiting->end = dismissed ? PromptEnd::Dismissed : PromptEnd::Completed;
}

void on_vanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* waiting = static_cast<Waiting*>(data);
    if (!waiting->end) waiting->end = PromptEnd::Failed;
}

void on_prompted(GObject* source, GAsyncResult* result, gpointer data) {
    auto* waiting = static_cast<Waiting*>(data);
    waiting->prompt_call_pending = false;
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr && !waiting->end) waiting->end = PromptEnd::Failed;
}

// Any thread. (Not a cancellable source on the context: one cancelled from
// another thread while it goes is now and then never freed.)
void on_cancelled(GCancellable*, gpointer data) {
    auto* waiting = static_cast<Waiting*>(data);
    waiting->cancelled = true;
    g_main_context_wakeup(waiting->context);
}

struct ContextDeleter {
    void operator()(GMainContext* context) const {
        // Whatever is still queued for the callbacks of this wait goes now:
        // nothing runs them after the wait.
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }
};

// Shows the prompt at `prompt` and waits for its outcome, on a context of
// this thread's own so that the callbacks run here and only while we wait.
PromptEnd run_prompt(GDBusConnection* connection, const std::string& owner, const std::string& prompt,
                     GCancellable* cancellable) {
    // Before the context: what the context still dispatches when it goes
    // may reach it.
    Waiting waiting;
    std::unique_ptr<GMainContext, ContextDeleter> context(g_main_context_new());
    g_main_context_push_thread_default(context.get());

    const guint completed = g_dbus_connection_signal_subscribe(
        connection, owner.c_str(), kPromptInterface, "Completed", prompt.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_completed, &waiting, nullptr);
    const guint watch = g_bus_watch_name_on_connection(connection, owner.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                       nullptr, on_vanished, &waiting, nullptr);
    waiting.context = context.get();
    const gulong cancel_handler = g_cancellable_connect(cancellable, G_CALLBACK(on_cancelled), &waiting, nullptr);

    g_autoptr(GCancellable) call_cancellable = g_cancellable_new();
    waiting.prompt_call_pending = true;
    g_dbus_connection_call(connection, owner.c_str(), prompt.c_str(), kPromptInterface, "Prompt",
                           g_variant_new("(s)", kNoWindow), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs,
                           call_cancellable, on_prompted, &waiting);

    while (!waiting.end) {
        if (waiting.cancelled) {
            waiting.end = PromptEnd::Cancelled;
            break;
        }
        g_main_context_iteration(context.get(), TRUE);
    }
    // Waits for a callback running on another thread: none runs after this.
    g_cancellable_disconnect(cancellable, cancel_handler);

    // The call's callback holds our state: it runs before we leave, at once
    // once the call is cancelled.
    g_cancellable_cancel(call_cancellable);
    while (waiting.prompt_call_pending) g_main_context_iteration(context.get(), TRUE);
    g_dbus_connection_signal_unsubscribe(connection, completed);
    g_bus_unwatch_name(watch);
    // A cancelled wait leaves the prompt to the user and the service: Dismiss
    // on an unlock prompt that gnome-keyring shows makes the daemon abort
    // (gkd-secret-unlock.c, perform_next_unlock: !self->current), and with
    // it every keyring of the session. Answered after we are gone, it
    // unlocks the keyring or is cancelled, and neither reaches us.
    return *waiting.end;
}

}  // namespace

PromptEnd unlock_with_prompt(GDBusConnection* connection, const std::vector<std::string>& objects,
                             GCancellable* cancellable) {
    if (objects.empty()) return PromptEnd::Completed;
    const std::optional<std::string> owner = service_owner(connection, cancellable);
    if (!owner) return g_cancellable_is_cancelled(cancellable) ? PromptEnd::Cancelled : PromptEnd::Failed;

    GVariantBuilder paths;
    g_variant_builder_init(&paths, G_VARIANT_TYPE("ao"));
    for (const std::string& object : objects) g_variant_builder_add(&paths, "o", object.c_str());
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        connection, owner->c_str(), kSecretServicePath, kSecretServiceInterface, "Unlock", g_variant_new("(ao)", &paths),
        G_VARIANT_TYPE("(aoo)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, cancellable, &error);
    if (reply == nullptr) {
        return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ? PromptEnd::Cancelled : PromptEnd::Failed;
    }
    const gchar* prompt = nullptr;
    g_variant_get_child(reply, 1, "&o", &prompt);
    // "/": unlocked without asking (the service had what it needed).
    if (g_strcmp0(prompt, "/") == 0) return PromptEnd::Completed;
    return run_prompt(connection, *owner, prompt, cancellable);
}

PromptEnd complete_prompt(GDBusConnection* connection, const std::string& prompt, GCancellable* cancellable) {
    if (prompt == "/") return PromptEnd::Completed;
    const std::optional<std::string> owner = service_owner(connection, cancellable);
    if (!owner) return g_cancellable_is_cancelled(cancellable) ? PromptEnd::Cancelled : PromptEnd::Failed;
    return run_prompt(connection, *owner, prompt, cancellable);
}

}  // namespace tolvarin::secrets
