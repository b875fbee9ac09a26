#pragma once

namespace tolvarin::process {

// Makes a write to a pipe or socket whose reader is gone fail with EPIPE
// instead of ending the process: child processes we write to may exit at any
// time. Process-wide; called once at start-up, before any thread starts.
void ignore_sigpipe();

}  // namespace tolvarin::process
