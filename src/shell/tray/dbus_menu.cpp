/*
 * Turns the tray's menu tree into numbered nodes and answers the menu protocol's reads from them.
 * set rebuilds nodes_ through add, which asks number for an entry's id, while numbers_ outlives
 * each rebuild and so keeps ids steady. The GVariants handed out are floating: a caller either
 * passes them into another variant, which takes them over, or sinks and releases them itself.
 */
#include "shell/tray/dbus_menu.h"

namespace tolvarin::shell::tray {

namespace {

constexpr int kRoot = 0;

}  // namespace

std::string menu_label(std::string_view label) {
    std::string out;
    for (char c : label) {
        if (c == '_') out += '_';
        out += c;
    }
    return out;
}

// A key seen before gets its old number, even if its entry was gone for a while, since numbers_ is
// not cleared. Counting starts at 1, which leaves 0 to the root.
int DbusMenu::number(const std::string& key) {
    auto [it, added] = numbers_.try_emplace(key, next_);
    if (added) ++next_;
    return it->second;
}

int DbusMenu::add(const MenuEntry& entry, const std::string& parent_key, std::size_t index) {
    std::string key;
    switch (entry.type) {
        case MenuEntry::Type::Item:
            key = "item:" + entry.id;
            break;
        case MenuEntry::Type::Separator:
            key = parent_key + "/separator:" + std::to_string(index);
            break;
        case MenuEntry::Type::Submenu:
            key = parent_key + "/menu:" + (entry.id.empty() ? entry.label : entry.id);
            break;
    }
    // Two entries with one id (a project listed twice) keep apart.
    int id = number(key);
    // With "p1" listed at places 2 and 3 of the top level, the first has the key "item:p1" and the
    // second "item:p1@/3". nodes_ holds what this rebuild has added so far, so a number from an
    // earlier menu does not count as taken.
    if (nodes_.contains(id)) id = number(key + "@" + parent_key + "/" + std::to_string(index));
    Node node{entry.type, entry.label, entry.type == MenuEntry::Type::Item ? entry.id : std::string(), {}};
    for (std::size_t i = 0; i < entry.children.size(); ++i) node.children.push_back(add(entry.children[i], key, i));
    nodes_[id] = std::move(node);
    return id;
}

bool DbusMenu::set(const TrayMenu& menu) {
    // Before the first call shown_ is empty and differs from any menu, so even an empty first menu
    // builds the root.
    if (shown_ == menu) return false;
    nodes_.clear();
    Node root{MenuEntry::Type::Submenu, {}, {}, {}};
    for (std::size_t i = 0; i < menu.size(); ++i) root.children.push_back(add(menu[i], "", i));
    nodes_[kRoot] = std::move(root);
    shown_ = menu;
    ++revision_;
    return true;
}

GVariant* DbusMenu::properties(int id) const {
    const auto it = nodes_.find(id);
    if (it == nodes_.end()) return nullptr;
    const Node& node = it->second;
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    if (node.type == MenuEntry::Type::Separator) {
        g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
    } else if (id != kRoot) {
        g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(menu_label(node.label).c_str()));
    }
    if (node.type == MenuEntry::Type::Submenu)
        g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
    return g_variant_builder_end(&props);
}

GVariant* DbusMenu::layout(int parent, int depth) const {
    const auto it = nodes_.find(parent);
    if (it == nodes_.end()) return nullptr;
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (depth != 0) {
        // Depth 1 gives the children with empty child lists, as they are laid out with depth 0. A
        // negative depth is passed on as -1 and never runs out.
        for (int child : it->second.children)
            if (GVariant* below = layout(child, depth < 0 ? -1 : depth - 1))
                g_variant_builder_add(&children, "v", below);
    }
    return g_variant_new("(i@a{sv}av)", parent, properties(parent), &children);
}

GVariant* DbusMenu::group_properties(const std::vector<int>& ids) const {
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    auto add_one = [&](int id) {
        if (GVariant* props = properties(id)) g_variant_builder_add(&out, "(i@a{sv})", id, props);
    };
    if (ids.empty()) {
        for (const auto& [id, node] : nodes_) add_one(id);
    } else {
        for (int id : ids) add_one(id);
    }
    return g_variant_builder_end(&out);
}

std::optional<std::string> DbusMenu::action(int id) const {
    const auto it = nodes_.find(id);
    // A number the panel still holds for an entry since removed ends here, with no action.
    if (it == nodes_.end() || it->second.type != MenuEntry::Type::Item) return std::nullopt;
    return it->second.action;
}

}  // namespace tolvarin::shell::tray
