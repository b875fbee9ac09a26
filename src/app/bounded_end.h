#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/joined_spawner.h"
#include "app/spawn.h"

namespace tolvarin {

// The program's end for the parts that may be inside a long piece of work
// (a model download, a share, an export into a network folder that stopped
// answering, a check for updates): each is taken down on a thread of its
// own, all at once, and the end waits for them together, up to one bound
// counted from its start, so that a part that never returns cannot hold the
// program. A part still running when the bound is reached keeps what it
// reaches, as its end holds it.
class BoundedEnd {
public:
    explicit BoundedEnd(std::chrono::milliseconds bound)
        : deadline_(std::chrono::steady_clock::now() + bound) {}
    // The bound of an end that began earlier (a Quit whose stop came first).
    explicit BoundedEnd(std::chrono::steady_clock::time_point deadline) : deadline_(deadline) {}

    // Runs `end` on a thread of its own; `what` names the part in the report.
    // `end` owns the part, so the part is taken down (and waited for) when
    // `end` has run and goes. When no thread can be had, `end` is destroyed
    // here unrun, and the part with it, without a bound.
    void end(std::string what, Job end);
    // Work begun before the end that must finish within the same bound (the
    // tray's tasks, say); its later jobs are refused.
    void include(std::shared_ptr<JoinedSpawner> work);
    // Waits until every part has ended or the bound is reached: then with
    // the parts still running. Once.
    std::vector<JoinedSpawner::StillRunning> wait();

private:
    std::chrono::steady_clock::time_point deadline_;
    std::vector<std::shared_ptr<JoinedSpawner>> parts_;
};

}  // namespace tolvarin
