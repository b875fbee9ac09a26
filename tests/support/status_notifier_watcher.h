#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvarin::test {

// The desktop panel's side of tray icons, for a test's own session bus: a
// thread of its own owns org.kde.StatusNotifierWatcher there, says a host is
// present, and records every RegisterStatusNotifierItem. As a panel's proxy
// does, it reads all of a registered item's properties at once as it
// registers it. It can also read a registered item back as a panel would,
// and drop it as a panel that failed to read it does. Throws
// std::runtime_error when the bus cannot be reached or the name cannot be
// had.
class StatusNotifierWatcher {
public:
    explicit StatusNotifierWatcher(const std::string& bus_address);
    ~StatusNotifierWatcher();
    StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
    StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;

    // One registration: the caller's unique bus name and the text it gave
    // (a bus name or an object path, as the item chooses).
    struct Registration {
        std::string sender;
        std::string argument;
    };
    std::vector<Registration> registrations() const;

    // One property as an item answered it: its D-Bus type and its value in
    // GVariant's text form.
    struct Property {
        std::string type;
        std::string text;
    };
    // What the registration with this index answered to the GetAll asked
    // for when it came; none until the answer is in, or when it failed.
    std::optional<std::vector<std::pair<std::string, Property>>> read_at_registration(std::size_t index) const;

    // How a panel says that it dropped an item: the watcher's
    // StatusNotifierItemUnregistered signal alone, or the change of its
    // RegisteredStatusNotifierItems alone.
    enum class Drop { Signal, Listing };
    // Drops the items registered with this argument, as a panel that failed
    // to read them does; they are no longer listed. The signal names the
    // item as `named` (panels write "<sender>/<path>" or "<sender>@<path>"
    // for an item given by its path), or as its argument.
    void drop(const std::string& argument, Drop how, const std::string& named = {});

    // Whether a connection on the bus owns `name` (a well-known name, or a
    // connection's unique name such as a registration's sender): a panel
    // drops an item whose sender has left the bus.
    bool on_bus(const std::string& name) const;

    // The calls below block until the item answers, so the item's own
    // main loop must keep running meanwhile. An answer of none is an error.

    // A string or object-path property of org.kde.StatusNotifierItem.
    std::optional<std::string> item_property(const std::string& service, const std::string& path,
                                             const std::string& name) const;
    // Any property of org.kde.StatusNotifierItem in GVariant's text form, as
    // "('', @a(iiay) [], 'title', 'text')".
    std::optional<std::string> item_property_text(const std::string& service, const std::string& path,
                                                  const std::string& name) const;
    // A primary click on the icon (the item's Activate); false when the
    // item refused.
    bool activate(const std::string& service, const std::string& path) const;
    // The exported menu's entries from com.canonical.dbusmenu GetLayout,
    // depth first, each label indented by two blanks per level below the
    // top; separators read "--".
    std::optional<std::vector<std::string>> menu_layout(const std::string& service, const std::string& path) const;
    // A property of the exported entry with this label (as menu_layout
    // shows it, without the indent), from com.canonical.dbusmenu
    // GetProperty, in GVariant's text form; none when there is no such entry
    // or the item refused.
    std::optional<std::string> menu_property_text(const std::string& service, const std::string& path,
                                                  const std::string& label, const std::string& name) const;
    // Clicks the exported entry with this label (as menu_layout shows it,
    // without the indent) as a panel does; false when there is none or the
    // item refused.
    bool click(const std::string& service, const std::string& path, const std::string& label) const;
    // The same in the menu of the item that this registration gave, whose
    // menu's path is read from the item first.
    bool click(const Registration& item, const std::string& label) const;

private:
    std::optional<std::pair<std::vector<std::string>, std::vector<int>>> layout_with_ids(const std::string& service,
                                                                                         const std::string& path) const;

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tolvarin::test
