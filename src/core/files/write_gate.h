#pragma once

namespace tolvarin::atomic {

// The end of the program that leaves work running closes the program's
// file writes for good: from then on every write_atomic_at (and so every
// write_atomic_mode) fails with ECANCELED. What still runs until the process
// ends (a job whose engine the end killed, a request whose connection it
// ended) records nothing of what the end did to it, and a new start already
// at work on the same library meets no write of the old one. Safe from any
// thread.
void close_writes();
bool writes_closed();

}  // namespace tolvarin::atomic
