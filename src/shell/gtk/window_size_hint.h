#pragma once

#include <gtk/gtk.h>

#include <optional>

namespace tolvarin::shell {

// A size in the window's logical pixels.
struct HintedSize {
    int width = 0;
    int height = 0;
};

// Tells the window manager the smallest (and, for a window of one fixed
// size, the largest) size the window is meant for, while the window itself
// still takes any size it is given. GTK's own limits in the geometry hints
// are also rules for GTK: under a tiling window manager that gives another
// size anyway, GTK keeps asking for its own and stops drawing until it gets
// it, which never happens; a window GTK holds as not resizable is one such
// case. So the limits are written into the X window's size hints beside
// GTK's own ones, once the window is mapped (GTK writes its hints while
// showing). A minimum equal to the maximum is what makes floating window
// managers keep the window at that size and float it. Other window systems
// get no limits: their GTK back-ends hold the window to them. Harmless to
// repeat; main thread only.
void hint_size_limits(GtkWindow* window, HintedSize minimum, std::optional<HintedSize> maximum = std::nullopt);

}  // namespace tolvarin::shell
