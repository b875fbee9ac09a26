/*
 * Writes the limits into the X window's normal hints by reading them, changing only the limits and
 * writing them back when something differs.
 */
#include "shell/gtk/window_size_hint.h"

#include <gdk/gdkx.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <memory>

namespace tolvarin::shell {

void hint_size_limits(GtkWindow* window, HintedSize minimum, std::optional<HintedSize> maximum) {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    if (!surface || !GDK_IS_X11_WINDOW(surface)) return;
    Display* display = GDK_WINDOW_XDISPLAY(surface);
    const Window xid = GDK_WINDOW_XID(surface);
    // Freed by XFree on every return; null when the allocation failed.
    const std::unique_ptr<XSizeHints, int (*)(void*)> hints(XAllocSizeHints(), XFree);
    if (!hints) return;
    long supplied = 0;
    // GTK's hints stay (position, gravity, base size); only the limits are ours.
    if (!XGetWMNormalHints(display, xid, hints.get(), &supplied)) hints->flags = 0;
    // GTK scales its hints for the window's scale factor; so do we.
    const int scale = std::max(1, gdk_window_get_scale_factor(surface));
    // The hints hold scaled pixels: a minimum of 400 by 300 at scale 2 is compared with 800 by
    // 600.
    const bool min_held = (hints->flags & PMinSize) && hints->min_width == minimum.width * scale &&
                          hints->min_height == minimum.height * scale;
    const bool max_held = !maximum || ((hints->flags & PMaxSize) && hints->max_width == maximum->width * scale &&
                                       hints->max_height == maximum->height * scale);
    // A repeated call with the same limits ends here, so the window manager gets no needless
    // property change.
    if (min_held && max_held) return;
    hints->flags |= PMinSize;
    hints->min_width = minimum.width * scale;
    hints->min_height = minimum.height * scale;
    // Without a maximum, one already in the hints stays as it is.
    if (maximum) {
        hints->flags |= PMaxSize;
        hints->max_width = maximum->width * scale;
        hints->max_height = maximum->height * scale;
    }
    XSetWMNormalHints(display, xid, hints.get());
}

}  // namespace tolvarin::shell
