/*
 * Reads one root window property in a few blocking round trips: connect, find the default screen's
 * root, look up the atom, fetch the value. Smart pointers own the connection and both replies, so
 * the early returns release them too, the replies before the connection.
 */
#include "shell/windows/x11_root_text.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace tolvarin::shell {

namespace {

struct Disconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> owned(T* reply) {
    return Reply<T>(reply, &std::free);
}

// Longer texts are cut here; a socket path fits many times over.
constexpr std::uint32_t kMaxWords = 1024;

}  // namespace

std::optional<std::string> x11_root_text(std::string_view name) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return std::nullopt;
    int screen_number = 0;
    std::unique_ptr<xcb_connection_t, Disconnect> c(xcb_connect(nullptr, &screen_number));
    // xcb_connect returns an object even when it fails, so the error is asked for here, and a
    // failed connection is still disconnected.
    if (xcb_connection_has_error(c.get())) return std::nullopt;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
    // The number comes from the display name: ":0.1" gives 1, hence one step along the list.
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return std::nullopt;
    const xcb_window_t root = screens.data->root;

    // An atom nobody made yet names no property: nothing is created for it.
    auto atom = owned(xcb_intern_atom_reply(
        c.get(), xcb_intern_atom(c.get(), 1, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE) return std::nullopt;
    // The limit counts four-byte words, so at most 4096 bytes come back.
    auto property = owned(xcb_get_property_reply(
        c.get(), xcb_get_property(c.get(), 0, root, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxWords), nullptr));
    // A property that is not set has format 0 and ends here as well.
    if (!property || property->format != 8) return std::nullopt;
    const int length = xcb_get_property_value_length(property.get());
    if (length <= 0) return std::nullopt;
    std::string text(static_cast<const char*>(xcb_get_property_value(property.get())), static_cast<std::size_t>(length));
    // Some writers count the terminating zero in.
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

}  // namespace tolvarin::shell
