#include "support/stand_in_secret_service.h"

#include <gio/gio.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "support/bus_object_thread.h"

namespace tolvarin::test {

namespace {

constexpr const char* kServiceName = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kPromptInterface = "org.freedesktop.Secret.Prompt";

constexpr const char* kServiceXml =
    "<node><interface name='org.freedesktop.Secret.Service'>"
    "<method name='OpenSession'><arg name='algorithm' type='s' direction='in'/>"
    "<arg name='input' type='v' direction='in'/><arg name='output' type='v' direction='out'/>"
    "<arg name='result' type='o' direction='out'/></method>"
    "<method name='CreateCollection'><arg name='properties' type='a{sv}' direction='in'/>"
    "<arg name='alias' type='s' direction='in'/><arg name='collection' type='o' direction='out'/>"
    "<arg name='prompt' type='o' direction='out'/></method>"
    "<method name='SearchItems'><arg name='attributes' type='a{ss}' direction='in'/>"
    "<arg name='unlocked' type='ao' direction='out'/><arg name='locked' type='ao' direction='out'/></method>"
    "<method name='Unlock'><arg name='objects' type='ao' direction='in'/>"
    "<arg name='unlocked' type='ao' direction='out'/><arg name='prompt' type='o' direction='out'/></method>"
    "<method name='GetSecrets'><arg name='items' type='ao' direction='in'/>"
    "<arg name='session' type='o' direction='in'/><arg name='secrets' type='a{o(oayays)}' direction='out'/></method>"
    "<method name='ReadAlias'><arg name='name' type='s' direction='in'/>"
    "<arg name='collection' type='o' direction='out'/></method>"
    "<property name='Collections' type='ao' access='read'/>"
    "</interface></node>";

constexpr const char* kPromptXml =
    "<node><interface name='org.freedesktop.Secret.Prompt'>"
    "<method name='Prompt'><arg name='window_id' type='s' direction='in'/></method>"
    "<method name='Dismiss'/>"
    "<signal name='Completed'><arg name='dismissed' type='b'/><arg name='result' type='v'/></signal>"
    "</interface></node>";

GVariant* no_objects() { return g_variant_new_objv(nullptr, 0); }

void complete_dismissed(GDBusConnection* connection, const gchar* path) {
    g_dbus_connection_emit_signal(connection, nullptr, path, kPromptInterface, "Completed",
                                  g_variant_new("(bv)", TRUE, g_variant_new_object_path("/")), nullptr);
}

}  // namespace

struct StandInSecretService::State {
    Prompt prompt = Prompt::LeftOpen;
    std::atomic<int> prompts{0};
    std::atomic<int> dismissals{0};
    // Touched on the bus thread only.
    int next_prompt = 0;
    GDBusNodeInfo* prompt_node = g_dbus_node_info_new_for_xml(kPromptXml, nullptr);
    // Last: it ends first, while what its calls reach is still here.
    std::unique_ptr<BusObjectThread> bus;

    ~State() {
        bus.reset();
        g_dbus_node_info_unref(prompt_node);
    }

    static void prompt_call(GDBusConnection* connection, const gchar*, const gchar* path, const gchar*,
                            const gchar* method, GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<State*>(data);
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (g_strcmp0(method, "Prompt") == 0) {
            ++self->prompts;
            if (self->prompt == Prompt::Dismissed) complete_dismissed(connection, path);
        } else {
            ++self->dismissals;
            complete_dismissed(connection, path);
        }
    }

    // A new prompt object on the bus thread's connection; its calls come to
    // that thread.
    std::string new_prompt(GDBusConnection* connection) {
        const std::string path = std::string(kServicePath) + "/prompt/" + std::to_string(++next_prompt);
        static const GDBusInterfaceVTable vtable{prompt_call, nullptr, nullptr, {}};
        g_dbus_connection_register_object(connection, path.c_str(), prompt_node->interfaces[0], &vtable, this,
                                          nullptr, nullptr);
        return path;
    }

    void service_call(GDBusConnection* connection, const gchar* method, GVariant* parameters,
                      GDBusMethodInvocation* invocation) {
        const std::string name = method;
        if (name == "OpenSession") {
            const gchar* algorithm = nullptr;
            g_variant_get_child(parameters, 0, "&s", &algorithm);
            // Only plain transfer: libsecret falls back to it.
            if (g_strcmp0(algorithm, "plain") != 0)
                return g_dbus_method_invocation_return_dbus_error(
                    invocation, "org.freedesktop.DBus.Error.NotSupported", "only plain");
            return g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(vo)", g_variant_new_string(""), "/org/freedesktop/secrets/session/1"));
        }
        if (name == "SearchItems")
            return g_dbus_method_invocation_return_value(invocation,
                                                         g_variant_new("(@ao@ao)", no_objects(), no_objects()));
        if (name == "ReadAlias") return g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", "/"));
        if (name == "CreateCollection") {
            const std::string prompt_path = new_prompt(connection);
            return g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", "/", prompt_path.c_str()));
        }
        if (name == "Unlock") {
            GVariant* objects = g_variant_get_child_value(parameters, 0);
            return g_dbus_method_invocation_return_value(invocation, g_variant_new("(@aoo)", objects, "/"));
        }
        if (name == "GetSecrets")
            return g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(@a{o(oayays)})", g_variant_new_array(G_VARIANT_TYPE("{o(oayays)}"),
                                                                                   nullptr, 0)));
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                   method);
    }
};

StandInSecretService::StandInSecretService(const std::string& bus_address, Prompt prompt)
    : state_(std::make_unique<State>()) {
    state_->prompt = prompt;
    if (!state_->prompt_node) throw std::runtime_error("the prompt's interface does not parse");
    state_->bus = std::make_unique<BusObjectThread>(
        bus_address, kServiceName, kServicePath, kServiceXml,
        [s = state_.get()](GDBusConnection* connection, const gchar*, const gchar* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation) {
            s->service_call(connection, method, parameters, invocation);
        },
        [](const gchar* name) -> GVariant* {
            return g_strcmp0(name, "Collections") == 0 ? no_objects() : nullptr;
        });
}

StandInSecretService::~StandInSecretService() = default;

int StandInSecretService::prompts() const { return state_->prompts.load(); }

int StandInSecretService::dismissals() const { return state_->dismissals.load(); }

}  // namespace tolvarin::test
