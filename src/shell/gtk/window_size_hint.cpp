#include "shell/gtk/window_size_hint.h"

#include <gdk/gdkx.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <memory>

namespace tolvarin::shell {

void hint_minimum_size(GtkWindow* window, int width, int height) {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    if (!surface || !GDK_IS_X11_WINDOW(surface)) return;
    Display* display = GDK_WINDOW_XDISPLAY(surface);
    const Window xid = GDK_WINDOW_XID(surface);
    const std::unique_ptr<XSizeHints, int (*)(void*)> hints(XAllocSizeHints(), XFree);
    if (!hints) return;
    long supplied = 0;
    // GTK's hints stay (position, gravity, base size); only the minimum is ours.
    if (!XGetWMNormalHints(display, xid, hints.get(), &supplied)) hints->flags = 0;
    // GTK scales its hints for the window's scale factor; so do we.
    const int scale = std::max(1, gdk_window_get_scale_factor(surface));
    if ((hints->flags & PMinSize) && hints->min_width == width * scale && hints->min_height == height * scale) return;
    hints->flags |= PMinSize;
    hints->min_width = width * scale;
    hints->min_height = height * scale;
    XSetWMNormalHints(display, xid, hints.get());
}

}  // namespace tolvarin::shell
