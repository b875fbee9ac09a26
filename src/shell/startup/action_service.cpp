/*
 * Serves one D-Bus object whose single method takes an action's name and turns it into a call of
 * the program's callback. The service builds its state first, then registers the object with a
 * bare pointer to that state; GLib passes the pointer back with each call, and the state answers
 * the invocation. That pointer is why the state lives on the heap and must outlast the
 * registration.
 */
#include "shell/startup/action_service.h"

namespace tolvarin::shell::launch {

struct ActionService::State {
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* info = nullptr;
    guint object = 0;
    std::string error_name;
    Run run;

    // Answers the invocation exactly once on each path, since each GDBus return function also
    // takes over the invocation. A name that matches neither action falls through to InvalidArgs.
    void call(GVariant* parameters, GDBusMethodInvocation* invocation) const {
        const gchar* name = nullptr;
        // The `&s` form borrows the text from `parameters`, so it is not freed here. GDBus has
        // already checked the argument against the interface's XML, so it is one string.
        g_variant_get(parameters, "(&s)", &name);
        for (Action action : {Action::ToggleRecording, Action::Screenshot}) {
            if (option_name(action) != name) continue;
            auto done = run(action);
            if (!done) {
                return g_dbus_method_invocation_return_dbus_error(invocation, error_name.c_str(),
                                                                  done.error().message().c_str());
            }
            // A null value stands for an empty tuple, which fits a method declared without out
            // arguments.
            return g_dbus_method_invocation_return_value(invocation, nullptr);
        }
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                                   "no such action");
    }
};

namespace {

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer data) {
    static_cast<const ActionService::State*>(data)->call(parameters, invocation);
}

const GDBusInterfaceVTable kVTable = {on_call, nullptr, nullptr, {}};

}  // namespace

ActionService::ActionService(std::unique_ptr<State> state) : state_(std::move(state)) {}

ActionService::~ActionService() {
    // Unregistering comes before the state is freed, as the registration still points at it. An id
    // of 0 means that nothing was registered, which is the case after a failed start.
    if (state_->object) g_dbus_connection_unregister_object(state_->bus, state_->object);
    if (state_->info) g_dbus_node_info_unref(state_->info);
    if (state_->bus) g_object_unref(state_->bus);
}

Result<std::unique_ptr<ActionService>> ActionService::serve(GDBusConnection* bus, std::string_view identifier,
                                                            Run run) {
    if (!bus) return fail(AppError::io("no session bus to serve the shortcuts' actions on"));
    auto state = std::make_unique<State>();
    state->bus = G_DBUS_CONNECTION(g_object_ref(bus));
    state->error_name = action_error(identifier);
    state->run = std::move(run);
    // Owned by the service before the first step that can fail, so an early return releases the
    // bus reference and the parsed XML through the destructor.
    std::unique_ptr<ActionService> service(new ActionService(std::move(state)));
    State& s = *service->state_;

    const std::string xml = "<node><interface name='" + action_interface(identifier) +
                            "'><method name='Run'><arg name='action' type='s' direction='in'/></method>"
                            "</interface></node>";
    GError* error = nullptr;
    s.info = g_dbus_node_info_new_for_xml(xml.c_str(), &error);
    if (s.info) {
        s.object = g_dbus_connection_register_object(s.bus, action_object_path(identifier).c_str(),
                                                     s.info->interfaces[0], &kVTable, &s, nullptr, &error);
    }
    // Catches both failures: XML that did not parse leaves the id at 0 too, with `error` set by
    // whichever step failed.
    if (!s.object) {
        std::string text = error ? error->message : "unknown error";
        g_clear_error(&error);
        return fail(AppError::io("cannot serve the shortcuts' actions: " + text));
    }
    return service;
}

}  // namespace tolvarin::shell::launch
