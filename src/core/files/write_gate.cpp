#include "core/files/write_gate.h"

#include <atomic>

namespace tolvarin::atomic {
namespace {

// Whatever a thread learns of the end (a killed child, an ended socket) it
// learns after the end closed the writes, so it finds them closed.
std::atomic<bool> closed{false};

}  // namespace

void close_writes() { closed.store(true); }

bool writes_closed() { return closed.load(); }

}  // namespace tolvarin::atomic
