/*
 * Decodes the embedded PNG into a pixbuf and gives it to GTK as the default window icon.
 */
#include "shell/identity/window_icon.h"

#include <gtk/gtk.h>

#include <cstddef>

namespace tolvarin::shell {

// Made at build time from the SVG of the icon.
extern const unsigned char kWindowIconPng[];
extern const std::size_t kWindowIconPngSize;

GdkPixbuf* window_icon() {
    g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) return nullptr;
    const bool written = gdk_pixbuf_loader_write(loader, kWindowIconPng, kWindowIconPngSize, nullptr);
    // Closed even after a failed write, since a loader must be closed before its last reference
    // goes.
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    if (!written || !closed) return nullptr;
    GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the picture and is released on return, so the caller needs its own
    // reference.
    return picture ? GDK_PIXBUF(g_object_ref(picture)) : nullptr;
}

void set_default_window_icon() {
    g_autoptr(GdkPixbuf) icon = window_icon();
    if (icon) gtk_window_set_default_icon(icon);
}

}  // namespace tolvarin::shell
