#pragma once

#include <functional>
#include <vector>

#include "app/joined_spawner.h"

namespace tolvarin::shell {

// Ends every connection of the process but its standard streams (the log),
// as the end of the process would: the display server takes the windows
// down and lets go of the key grabs, the session bus frees the
// application's name and the panel drops the tray icon, the web processes
// end. Nothing here waits on a peer: each socket is shut down, not closed,
// so no thread that still uses one finds its number given to another file.
void end_connections();

// The end for a program that left work running (`left`: a part that did
// not return within the bound, or a pipeline job): that work may be inside
// a library (the sound server's, curl, a file system call), whose exit
// handlers must not run beside it, nor may the objects it reaches be
// destroyed. Closes the program's file writes (atomic::close_writes), logs
// what was left, ends the connections, then the process with `status` and
// without exit handlers. `last` runs once the connections are ended, just
// before the process ends; it must not wait without a bound. A thread that
// waits in the kernel (on a network folder that stopped answering) keeps
// the process until the wait ends; without its connections it shows
// nothing meanwhile, holds nothing a new start needs and runs none of its
// code any more.
[[noreturn]] void end_leaving_work_running(const std::vector<JoinedSpawner::StillRunning>& left, int status = 0,
                                          std::move_only_function<void()> last = {});

}  // namespace tolvarin::shell
