/*
 * Converts the monitor to a logical-pixel frame and passes it to the host, which moves the window.
 */
#include "recording/snip/place.h"

#include "recording/snip/overlay_frame.h"

namespace tolvarin::snip {

void place(SnipHost& host, const windows::Monitor& monitor) { host.place_window(overlay_frame(monitor)); }

}  // namespace tolvarin::snip
