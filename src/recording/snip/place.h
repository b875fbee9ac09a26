#pragma once

#include "recording/snip/snip_host.h"
#include "recording/windows/monitor.h"

namespace tolvarin::snip {

// Lays the overlay window over the monitor.
void place(SnipHost& host, const windows::Monitor& monitor);

}  // namespace tolvarin::snip
