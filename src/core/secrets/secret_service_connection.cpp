#include "core/secrets/secret_service_connection.h"

#include <libsecret/secret.h>

#include "core/secrets/secret_service_calls.h"

namespace tolvarin::secrets {
namespace {

// Opens a service object with its session on a context of its own, waiting
// here for the answer; the object and its context go together.
std::shared_ptr<SecretService> open_service(GCancellable* cancellable) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    struct Opening {
        SecretService* service = nullptr;
        bool done = false;
    } opening;
    secret_service_open(
        SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, cancellable,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto* o = static_cast<Opening*>(data);
            o->service = secret_service_open_finish(result, nullptr);
            o->done = true;
        },
        &opening);
    while (!opening.done) g_main_context_iteration(context, TRUE);
    g_main_context_pop_thread_default(context);
    const auto drop = [context](SecretService* service) {
        if (service != nullptr) g_object_unref(service);
        // What the object left for its context: watches and subscriptions
        // that it ended.
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_unref(context);
    };
    if (opening.service == nullptr) {
        drop(nullptr);
        return nullptr;
    }
    // The service answers these calls at once; the prompts of a store wait
    // on their own signal, not on this.
    g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(opening.service), kCallTimeoutMs);
    return std::shared_ptr<SecretService>(opening.service, drop);
}

}  // namespace

std::shared_ptr<SecretService> SecretServiceConnection::current(GDBusConnection* bus, GCancellable* cancellable) {
    const std::optional<std::string> owner = service_owner(bus, cancellable);
    if (!owner) return nullptr;
    std::shared_ptr<SecretService> dropped;
    std::lock_guard lock(mutex_);
    if (service_ && owner_ == *owner) return service_;
    // The old one goes once its last call has ended, and outside the lock.
    dropped = std::move(service_);
    service_ = open_service(cancellable);
    owner_ = service_ ? *owner : std::string();
    return service_;
}

bool SecretServiceConnection::still_current(GDBusConnection* bus, const std::shared_ptr<SecretService>& made,
                                            GCancellable* cancellable) {
    const std::optional<std::string> owner = service_owner(bus, cancellable);
    std::lock_guard lock(mutex_);
    return owner && service_ == made && owner_ == *owner;
}

}  // namespace tolvarin::secrets
