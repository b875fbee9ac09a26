/*
 * Lists the root window's children on a short-lived connection, asks for the map state and title
 * of each, and keeps the titles of the viewable ones in the order the server gave. The cookies sit
 * at the same index as their window, which ties answers back to windows.
 */
#include "support/x_stacking.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace tolvarin::test {

namespace {

// xcb_connect returns an object even when it fails, and that one must be disconnected too.
struct Disconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

// XCB allocates replies with malloc and leaves them to the caller to free; a failed request gives
// null.
template <typename T>
std::unique_ptr<T, decltype(&std::free)> owned(T* reply) {
    return {reply, &std::free};
}

// Longer titles are cut; the tests' windows have short ones.
constexpr std::uint32_t kTitleWords = 64;

}  // namespace

std::optional<std::vector<std::string>> x_stacking(const std::string& display) {
    int screen_number = 0;
    const std::unique_ptr<xcb_connection_t, Disconnect> c(xcb_connect(display.c_str(), &screen_number));
    if (xcb_connection_has_error(c.get())) return std::nullopt;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
    // The display name picks the screen, so ":1.1" steps once; a number past the last screen
    // leaves rem at 0.
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return std::nullopt;
    const auto tree = owned(xcb_query_tree_reply(c.get(), xcb_query_tree(c.get(), screens.data->root), nullptr));
    if (!tree) return std::nullopt;
    // Points into the reply, so tree must outlive it.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());

    // All asked before any answer is read: one round trip. A window gone
    // since the listing answers with an error, and is left out.
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_property_cookie_t> titles;
    for (int i = 0; i < count; ++i) {
        attributes.push_back(xcb_get_window_attributes(c.get(), children[i]));
        // The limit is in four-byte words: 64 of them allow 256 bytes of title.
        titles.push_back(
            xcb_get_property(c.get(), 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, kTitleWords));
    }
    std::vector<std::string> shown;
    for (int i = 0; i < count; ++i) {
        const auto state = owned(xcb_get_window_attributes_reply(c.get(), attributes[i], nullptr));
        // Fetched before the window can be skipped, so no answer is left queued.
        const auto title = owned(xcb_get_property_reply(c.get(), titles[i], nullptr));
        if (!state || state->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        // A window without the property answers with format 0 and so gets the empty title.
        if (title && title->format == 8)
            shown.emplace_back(static_cast<const char*>(xcb_get_property_value(title.get())),
                               static_cast<std::size_t>(xcb_get_property_value_length(title.get())));
        else
            shown.emplace_back();
    }
    return shown;
}

}  // namespace tolvarin::test
