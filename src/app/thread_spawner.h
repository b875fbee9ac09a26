#pragma once

#include "app/spawn.h"
#include "core/error/result.h"

namespace tolvarin {

// Runs `job` on a new detached thread (unnamed, default stack). When the
// system refuses the thread, `job` is destroyed unrun and the answer is
// spawn_failed().
Result<void> spawn_detached(Job job);

// The production job spawner: one detached thread per job, no list kept.
Spawn thread_spawner();

}  // namespace tolvarin
