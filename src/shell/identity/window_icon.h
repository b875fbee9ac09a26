#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace tolvarin::shell {

// The application icon at 32 by 32 pixels, with alpha, decoded from the
// picture the program carries; null only if that picture is damaged.
// The caller owns the reference.
GdkPixbuf* window_icon();

// Makes the application icon the icon of every window created afterwards.
void set_default_window_icon();

}  // namespace tolvarin::shell
