/*
 * Puts the tray icon on the session bus itself: one object for the item, one for its menu, both
 * read by the panel. install, set_menu and set_tooltip store what they are given in State, and the
 * GDBus callbacks answer from it, so a change is announced by a signal and fetched by the panel
 * afterwards. Registration runs in a circle: the watcher appears, the item is registered, a drop
 * starts a timer, and the timer registers it again. The callbacks hold a bare pointer to State, so
 * the destructor has to end them before State goes.
 */
#include "shell/tray/status_notifier_host.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "shell/tray/tray_icon.h"
#include "shell/tray/tray_tooltip.h"

namespace tolvarin::shell::tray {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr guint32 kMenuVersion = 3;
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* kRegisteredItems = "RegisteredStatusNotifierItems";
// A watcher that drops the item gets it again after a short while; one that
// keeps dropping it, less and less often.
constexpr std::chrono::milliseconds kFirstRetry{1000};
// The doubling stops here: drops that keep coming wait 1, 2, 4, 8, 16, 32 and 64 seconds, then 64
// each time.
constexpr std::chrono::milliseconds kLongestRetry{64'000};
// A registration that lasted this long was not dropped at once: the next
// drop is retried soon again.
constexpr std::chrono::seconds kSettled{60};

// The order of the two interfaces matters: install takes the item as interfaces[0] and the menu as
// interfaces[1]. GDBus checks incoming calls against these signatures before it passes them on,
// which is why the handlers unpack their parameters without a check of their own.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewMenu"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>)xml";

// The icon as the protocol carries it: ARGB, 32 bits a pixel in network
// byte order.
GVariant* icon_pixmaps() {
    const auto rgba = tray_icon_rgba();
    GVariantBuilder bytes;
    g_variant_builder_init(&bytes, G_VARIANT_TYPE("ay"));
    // The bound leaves out an incomplete pixel at the end, so that rgba[i + 3] stays within the
    // data.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        // Alpha moves to the front: the bytes 10, 20, 30, 255 (red, green, blue, alpha) go out as
        // 255, 10, 20, 30. Written one by one, they have the same order on any processor.
        for (std::size_t channel : {3, 0, 1, 2}) g_variant_builder_add(&bytes, "y", rgba[i + channel]);
    }
    GVariantBuilder pixmaps;
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    // Adding the inner builder also ends it, so it must not be ended or used again.
    g_variant_builder_add(&pixmaps, "(iiay)", kIconSize, kIconSize, &bytes);
    return g_variant_builder_end(&pixmaps);
}

// An empty array has no element to take its type from, so the type is given here.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// Keeps the order and any repeated ids. The array stays the caller's, to be released by it.
std::vector<int> ids_of(GVariant* array) {
    std::vector<int> ids;
    GVariantIter iter;
    g_variant_iter_init(&iter, array);
    gint32 id = 0;
    while (g_variant_iter_next(&iter, "i", &id)) ids.push_back(id);
    return ids;
}

}  // namespace

// Everything the callbacks need, at an address that stays the same while the host lives: it is the
// user data of the exported objects, the subscriptions, the name watch, the retry timer and the
// pending list request. The numeric handles are zero while there is nothing to undo, and the
// destructor relies on that.
struct StatusNotifierHost::State {
    GDBusConnection* bus = nullptr;
    StatusNotifierConfig config;
    GDBusNodeInfo* info = nullptr;
    DbusMenu menu;
    std::string tooltip;
    std::function<void(std::string_view)> activated;
    guint item_object = 0;
    guint menu_object = 0;
    guint owner = 0;
    guint watch = 0;
    guint unregistered = 0;
    guint listing = 0;
    // The item's own bus name.
    std::string item_name;
    // The watcher's answers still on their way end with the state.
    GCancellable* calls = g_cancellable_new();
    // The watcher that has the item, by its unique name: each watcher gets
    // one registration, and one more after each time it drops the item.
    std::string watcher;
    // Empty when no registration stands. It is compared with watcher to keep a second registration
    // from going out.
    std::string registered_with;
    // Whether the watcher's list has named the item since it was registered:
    // only then does a list without it mean that it was dropped.
    bool listed = false;
    // The timer's source id, zero when none is pending. It also makes further drop reports count
    // as one while a retry waits.
    guint retry = 0;
    std::chrono::milliseconds next_retry = kFirstRetry;
    // Set when the registration is sent, not when it is answered; dropped measures from here how
    // long it lasted.
    std::chrono::steady_clock::time_point registered_at;

    // An empty id does nothing, so a configuration without an activate_id makes a primary click
    // harmless.
    void run(std::string_view id) const {
        if (activated && !id.empty()) activated(id);
    }

    // The item is given by its object path, which watchers take with the
    // caller's unique name. Given by a bus name instead, GNOME's AppIndicator
    // extension (version 46, GNOME 43) also watches that name, and when the
    // name's first report comes after its proxy has read the item's
    // properties, it forgets Id and Menu, reads them again a second later,
    // fails on its own comparison with the forgotten value ("Argument two
    // may not be null") and drops the item.
    void register_item() {
        // Nothing is sent before the item's object is exported, while no watcher runs, or when
        // this watcher has been given the item already. To register again with the same watcher,
        // registered_with has to be cleared first, as retry_now does.
        if (!item_object || watcher.empty() || registered_with == watcher) return;
        registered_with = watcher;
        // The new registration has not shown up in any list yet, so a list without the item must
        // not count as a drop.
        listed = false;
        registered_at = std::chrono::steady_clock::now();
        // Nobody waits for the answer: a watcher that refuses leaves the
        // item unseen, which nothing here could change.
        g_dbus_connection_call(bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                               g_variant_new("(s)", StatusNotifierHost::kItemPath.data()), nullptr,
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
    }

    // How watchers name this item: the path it gave, or that path after the
    // connection's unique name or the item's bus name ("<name>/<path>", or
    // "<name>@<path>" in GNOME's extension). A watcher that names items by
    // the bare path cannot tell ours from another program's: registering
    // again after another item's drop only refreshes ours.
    bool names_us(std::string_view entry) const {
        const std::string_view path = StatusNotifierHost::kItemPath;
        if (entry == path) return true;
        for (const char* name : {g_dbus_connection_get_unique_name(bus), item_name.c_str()}) {
            const std::string_view n = name ? name : "";
            // Without this test an empty name, such as item_name before install sets it, would be
            // a prefix of every entry.
            if (n.empty() || !entry.starts_with(n)) continue;
            std::string_view rest = entry.substr(n.size());
            if (rest.starts_with('@')) rest.remove_prefix(1);
            // For the unique name ":1.42", the entry ":1.42" alone matches, and so does ":1.42"
            // followed by the path, with or without "@". ":1.421" and the path leaves a "1" in
            // front of the path and does not match.
            if (rest.empty() || rest == path) return true;
        }
        return false;
    }

    // The watcher dropped the item (a panel that failed to read it, say):
    // it is registered again, once for each drop, after a delay that grows
    // while drops follow registrations closely.
    void dropped() {
        // A watcher may report one drop twice, by its signal and by its list. The first report
        // starts the timer and the second ends here. Without a registration there is nothing to
        // lose.
        if (registered_with.empty() || retry) return;
        listed = false;
        // A registration that lasted more than 60 seconds starts the delays over at one second;
        // one dropped sooner goes on with the longer delay reached so far.
        if (std::chrono::steady_clock::now() - registered_at > kSettled) next_retry = kFirstRetry;
        const auto delay = next_retry;
        next_retry = std::min(next_retry * 2, kLongestRetry);
        // The timer holds a bare pointer to this state, so whatever ends the state or the watcher
        // has to remove it.
        retry = g_timeout_add(static_cast<guint>(delay.count()), retry_now, this);
    }

    // Runs once for each drop. The id is cleared because returning G_SOURCE_REMOVE ends the
    // source, and removing it a second time would be an error.
    static gboolean retry_now(gpointer data) {
        auto* state = static_cast<State*>(data);
        state->retry = 0;
        // registered_with still names the current watcher, and register_item would turn back at
        // once if it were not cleared.
        state->registered_with.clear();
        state->register_item();
        return G_SOURCE_REMOVE;
    }

    // Takes the watcher's full list, whether it came with a change signal or was asked for. After
    // a registration, the lists "without us, with us, without us" make one drop, at the third: the
    // first may simply have been sent before the watcher took the item in.
    void listed_as(GVariant* items) {
        bool found = false;
        GVariantIter iter;
        g_variant_iter_init(&iter, items);
        const gchar* entry = nullptr;
        while (g_variant_iter_next(&iter, "&s", &entry))
            if (names_us(entry)) found = true;
        if (found) listed = true;
        else if (listed) dropped();
    }

    // Without a destination the signal goes to whoever listens on the bus. Floating parameters are
    // taken over by the call, and none at all makes a signal without arguments.
    void emit(const char* path, const char* interface, const char* signal, GVariant* parameters = nullptr) const {
        g_dbus_connection_emit_signal(bus, nullptr, path, interface, signal, parameters, nullptr);
    }

    // Values are built afresh at each read, from the tooltip and configuration as they are then.
    // GDBus takes the floating result.
    GVariant* item_property(std::string_view name) const {
        if (name == "Category") return g_variant_new_string("ApplicationStatus");
        if (name == "Id") return g_variant_new_string(config.id.c_str());
        // Panels that show no tooltips may show the title.
        if (name == "Title") return g_variant_new_string(one_line(tooltip).c_str());
        if (name == "Status") return g_variant_new_string("Active");
        if (name == "WindowId") return g_variant_new_int32(0);
        if (name == "IconPixmap") return icon_pixmaps();
        if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return no_pixmaps();
        if (name == "ToolTip") {
            // The first line becomes the tooltip's title and the rest its text: "A\nB\nC" gives
            // "A" and "B\nC". Without a line break, the whole string is the title and the text is
            // empty.
            const auto end = tooltip.find('\n');
            const std::string title = tooltip.substr(0, end);
            const std::string text = end == std::string::npos ? std::string() : tooltip.substr(end + 1);
            return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), title.c_str(), text.c_str());
        }
        // False says that the item does more than open a menu, so panels send Activate for a
        // primary click.
        if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        if (name == "Menu") return g_variant_new_object_path(std::string(kMenuPath).c_str());
        // The names of themed icons: none, the pixmap is the icon.
        return g_variant_new_string("");
    }

    // Unlike item_property, an unknown name gives null here, which on_property turns into a D-Bus
    // error.
    GVariant* menu_property(std::string_view name) const {
        if (name == "Version") return g_variant_new_uint32(kMenuVersion);
        if (name == "TextDirection") return g_variant_new_string("ltr");
        if (name == "Status") return g_variant_new_string("normal");
        if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
        return nullptr;
    }

    void item_call(std::string_view method, GDBusMethodInvocation* invocation) const {
        // A primary click; the menu is the panel's to open.
        if (method == "Activate") run(config.activate_id);
        // None of the item's methods declares a result, so one empty answer suits them all.
        // ContextMenu, Scroll and the rest are accepted and have no effect.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    // Each path answers the invocation exactly once, because the answering call also gives up the
    // handler's reference to it. Where an event sets off an action, the answer goes out first, so
    // that the panel does not wait while the action runs.
    void menu_call(std::string_view method, GVariant* parameters, GDBusMethodInvocation* invocation) const {
        if (method == "GetLayout") {
            gint32 parent = 0, depth = 0;
            // The list of wanted property names is skipped, and the panel gets all the properties
            // an entry has.
            g_variant_get(parameters, "(ii@as)", &parent, &depth, nullptr);
            GVariant* layout = menu.layout(parent, depth);
            if (!layout) return g_dbus_method_invocation_return_dbus_error(invocation, kInvalidArgs, "unknown entry");
            return g_dbus_method_invocation_return_value(invocation,
                                                         g_variant_new("(u@(ia{sv}av))", menu.revision(), layout));
        }
        if (method == "GetGroupProperties") {
            // The child comes with a reference of its own, which is released once ids_of has
            // copied the numbers.
            GVariant* ids = g_variant_get_child_value(parameters, 0);
            GVariant* props = menu.group_properties(ids_of(ids));
            g_variant_unref(ids);
            return g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", props));
        }
        if (method == "GetProperty") {
            gint32 id = 0;
            const gchar* name = nullptr;
            g_variant_get(parameters, "(i&s)", &id, &name);
            GVariant* value = nullptr;
            if (GVariant* props = menu.properties(id)) {
                // The properties arrive floating and the lookup does not take them over. Sinking
                // them makes the reference ours, so that the unref below frees them.
                g_variant_ref_sink(props);
                value = g_variant_lookup_value(props, name, nullptr);
                g_variant_unref(props);
            }
            // An unknown entry and a known entry without that property end in the same error:
            // asking a separator for its "label" fails just as an unused id does.
            if (!value) return g_dbus_method_invocation_return_dbus_error(invocation, kInvalidArgs, "no such property");
            // The lookup's reference is ours; "(v)" takes one of its own.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
            g_variant_unref(value);
            return;
        }
        if (method == "Event") {
            gint32 id = 0;
            const gchar* event = nullptr;
            g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            // Other events are answered and otherwise ignored. action hands back a copy of the id,
            // so the callback may replace the menu while it runs.
            if (std::string_view(event) == "clicked")
                if (auto action = menu.action(id)) run(*action);
            return;
        }
        if (method == "EventGroup") {
            GVariantIter* events = nullptr;
            g_variant_get(parameters, "(a(isvu))", &events);
            GVariantBuilder errors;
            g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
            // The actions are gathered first and run after the loop. A callback that calls
            // set_menu would otherwise change the nodes by which the remaining events are looked
            // up.
            std::vector<std::string> clicked;
            gint32 id = 0;
            const gchar* event = nullptr;
            while (g_variant_iter_loop(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
                const auto action = menu.action(id);
                // Only ids the menu does not hold are errors. With clicks on the root 0, an item 3
                // and an unknown 99, the errors are [99] and the action of item 3 runs; the click
                // on the root is dropped silently.
                if (!menu.contains(id)) g_variant_builder_add(&errors, "i", id);
                if (action && std::string_view(event) == "clicked") clicked.push_back(*action);
            }
            g_variant_iter_free(events);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
            for (const auto& action : clicked) run(action);
            return;
        }
        // The menu is never filled in on opening: set_menu has announced any change by then, so no
        // update is needed.
        if (method == "AboutToShow")
            return g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
        if (method == "AboutToShowGroup") {
            GVariantBuilder errors;
            g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
            GVariant* ids = g_variant_get_child_value(parameters, 0);
            // No entry needs an update, so the first list stays empty, and the second names the
            // ids the menu does not hold.
            for (int id : ids_of(ids)) {
                if (!menu.contains(id)) g_variant_builder_add(&errors, "i", id);
            }
            g_variant_unref(ids);
            return g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(@aiai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0), &errors));
        }
        // data() ends in a null here, as the view was made in on_method from the C string that
        // GDBus passes.
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method.data());
    }
};

namespace {

using State = StatusNotifierHost::State;

// The item and the menu share one table of handlers, and the interface name tells which of them
// was called.
void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* state = static_cast<State*>(data);
    if (std::string_view(interface) == kMenuInterface) state->menu_call(method, parameters, invocation);
    else state->item_call(method, invocation);
}

GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* name,
                      GError** error, gpointer data) {
    auto* state = static_cast<State*>(data);
    GVariant* value =
        std::string_view(interface) == kMenuInterface ? state->menu_property(name) : state->item_property(name);
    // GDBus expects an error to be set whenever no value is returned. This happens for the menu
    // alone, since item_property answers unknown names with an empty string.
    if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no property %s", name);
    return value;
}

// There is no setter, as all the properties in the introspection data are read-only.
const GDBusInterfaceVTable kVTable = {on_method, on_property, nullptr, {}};

// GLib also calls this for a watcher that was running before the watch began, so it is the one
// place a first registration starts from, whichever program came up first.
void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
    auto* state = static_cast<State*>(data);
    state->watcher = owner;
    state->register_item();
}

void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* state = static_cast<State*>(data);
    state->watcher.clear();
    // Forgetting the registration lets the next watcher get the item as soon as it appears.
    state->registered_with.clear();
    // A retry left over from the old watcher would clear registered_with later and register a
    // second time with the new one.
    if (state->retry) g_source_remove(state->retry);
    state->retry = 0;
}

void on_item_unregistered(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer data) {
    auto* state = static_cast<State*>(data);
    // Signals are not checked against any introspection data here, so the type is tested before
    // the string is taken out.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) return;
    const gchar* item = nullptr;
    g_variant_get(parameters, "(&s)", &item);
    // The signal comes for any program's item, so those that do not name ours are passed over.
    if (state->names_us(item)) state->dropped();
}

// Gets the answer to the request made in on_watcher_properties. The data pointer must stay
// untouched until the reply is known to exist, since a cancelled request can finish after the
// state was destroyed.
void on_listing_read(GObject* source, GAsyncResult* result, gpointer data) {
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    // Cancelled, among others: the state may be gone.
    if (!reply) return;
    GVariant* items = nullptr;
    g_variant_get(reply, "(v)", &items);
    // The request fixed the reply's outer type as "(v)", but the variant inside may hold anything.
    if (g_variant_is_of_type(items, G_VARIANT_TYPE_STRING_ARRAY)) static_cast<State*>(data)->listed_as(items);
    g_variant_unref(items);
    g_variant_unref(reply);
}

// Watchers announce a changed list in two ways: with the new value among the changed properties,
// or by name alone among the invalidated ones. The first is used at once and the second leads to a
// request.
void on_watcher_properties(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer data) {
    auto* state = static_cast<State*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    GVariant* changed = g_variant_get_child_value(parameters, 1);
    GVariant* invalidated = g_variant_get_child_value(parameters, 2);
    // A value of another type counts as missing, and the invalidated names are looked at instead.
    if (GVariant* items = g_variant_lookup_value(changed, kRegisteredItems, G_VARIANT_TYPE_STRING_ARRAY)) {
        state->listed_as(items);
        g_variant_unref(items);
    } else {
        // The array is ours to free, but its strings belong to invalidated, which therefore has to
        // be released after the last use of names.
        const gchar** names = g_variant_get_strv(invalidated, nullptr);
        const bool stale = names && g_strv_contains(names, kRegisteredItems);
        g_free(names);
        // A watcher that only says the list changed is asked for it; an
        // answer that comes after the state has gone is cancelled.
        if (stale)
            g_dbus_connection_call(bus, kWatcherName, kWatcherPath, kPropertiesInterface, "Get",
                                   g_variant_new("(ss)", kWatcherName, kRegisteredItems), G_VARIANT_TYPE("(v)"),
                                   G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, state->calls, on_listing_read, state);
    }
    g_variant_unref(changed);
    g_variant_unref(invalidated);
}

}  // namespace

StatusNotifierHost::StatusNotifierHost(GDBusConnection* bus, StatusNotifierConfig config)
    : state_(std::make_unique<State>()) {
    // The host keeps its own reference to the connection. A null bus is accepted here and reported
    // by install.
    state_->bus = bus ? G_DBUS_CONNECTION(g_object_ref(bus)) : nullptr;
    state_->config = std::move(config);
}

// Works after a complete install, a failed one or none, because handles that are zero are skipped.
// Whatever could still call back with the state is cancelled or unregistered first, and the
// connection those calls need is released last.
StatusNotifierHost::~StatusNotifierHost() {
    g_cancellable_cancel(state_->calls);
    g_object_unref(state_->calls);
    if (state_->retry) g_source_remove(state_->retry);
    if (state_->unregistered) g_dbus_connection_signal_unsubscribe(state_->bus, state_->unregistered);
    if (state_->listing) g_dbus_connection_signal_unsubscribe(state_->bus, state_->listing);
    if (state_->watch) g_bus_unwatch_name(state_->watch);
    if (state_->owner) g_bus_unown_name(state_->owner);
    if (state_->item_object) g_dbus_connection_unregister_object(state_->bus, state_->item_object);
    if (state_->menu_object) g_dbus_connection_unregister_object(state_->bus, state_->menu_object);
    if (state_->info) g_dbus_node_info_unref(state_->info);
    if (state_->bus) g_object_unref(state_->bus);
}

Result<void> StatusNotifierHost::install(const TrayMenu& menu, const std::string& tooltip,
                                         std::function<void(std::string_view id)> activated) {
    State& s = *state_;
    if (s.item_object) return fail(AppError::io("the tray icon is installed already"));
    if (!s.bus) return fail(AppError::io("cannot put up the tray icon: no session bus"));
    // The menu, tooltip and callback are in place before the objects are exported, so the first
    // read finds them complete.
    s.menu.set(menu);
    s.tooltip = tooltip;
    s.activated = std::move(activated);

    GError* error = nullptr;
    s.info = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (s.info) {
        s.item_object =
            g_dbus_connection_register_object(s.bus, std::string(kItemPath).c_str(), s.info->interfaces[0], &kVTable,
                                              &s, nullptr, &error);
    }
    if (s.item_object) {
        s.menu_object =
            g_dbus_connection_register_object(s.bus, std::string(kMenuPath).c_str(), s.info->interfaces[1], &kVTable,
                                              &s, nullptr, &error);
    }
    // One test covers three steps. Each is tried only when the one before it succeeded, so
    // menu_object stays zero if the description, the item or the menu fails, and error holds the
    // message of the step that did.
    if (!s.menu_object) {
        std::string text = error ? error->message : "unknown error";
        g_clear_error(&error);
        return fail(AppError::io("cannot put up the tray icon: " + text));
    }
    // The item's name as the protocol names items, which panels that look
    // for items on the bus by themselves find; the watcher is given the
    // item's path (see register_item).
    s.item_name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
    // Without queueing, a name already taken is simply not ours. No handler follows the outcome,
    // as registration goes by the object path and works without the name.
    s.owner = g_bus_own_name_on_connection(s.bus, s.item_name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr,
                                           nullptr, nullptr, nullptr);
    s.unregistered = g_dbus_connection_signal_subscribe(s.bus, kWatcherName, kWatcherName,
                                                        "StatusNotifierItemUnregistered", kWatcherPath, nullptr,
                                                        G_DBUS_SIGNAL_FLAGS_NONE, on_item_unregistered, &s, nullptr);
    // The interface name given as the first argument filters the signals down to changes of the
    // watcher's own interface.
    s.listing = g_dbus_connection_signal_subscribe(s.bus, kWatcherName, kPropertiesInterface, "PropertiesChanged",
                                                   kWatcherPath, kWatcherName, G_DBUS_SIGNAL_FLAGS_NONE,
                                                   on_watcher_properties, &s, nullptr);
    // The watch starts after both subscriptions, so that a drop soon after the first registration
    // is heard. install succeeds even when no watcher runs; the icon then appears once one does.
    s.watch = g_bus_watch_name_on_connection(s.bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
                                             on_watcher_vanished, &s, nullptr);
    return {};
}

Result<void> StatusNotifierHost::set_menu(const TrayMenu& menu) {
    State& s = *state_;
    if (!s.item_object) return fail(AppError::io("no tray icon"));
    // An unchanged menu sends nothing. Parent 0 tells the panel to read the whole tree again. The
    // menu given to install has revision 2, so the first real change announces 3.
    if (s.menu.set(menu))
        s.emit(kMenuPath.data(), kMenuInterface, "LayoutUpdated", g_variant_new("(ui)", s.menu.revision(), 0));
    return {};
}

Result<void> StatusNotifierHost::set_tooltip(const std::string& tooltip) {
    State& s = *state_;
    if (!s.item_object) return fail(AppError::io("no tray icon"));
    if (s.tooltip == tooltip) return {};
    s.tooltip = tooltip;
    // Both ToolTip and Title are made from this text, so both are announced. The signals carry no
    // value, and the new text has to be stored before a panel reads it back.
    s.emit(kItemPath.data(), kItemInterface, "NewToolTip");
    s.emit(kItemPath.data(), kItemInterface, "NewTitle");
    return {};
}

}  // namespace tolvarin::shell::tray
