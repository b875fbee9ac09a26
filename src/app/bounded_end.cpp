#include "app/bounded_end.h"

#include <algorithm>
#include <utility>

namespace tolvarin {

void BoundedEnd::end(std::string what, Job end) {
    auto part = std::make_shared<JoinedSpawner>(std::move(what));
    // A refused thread destroys the job unrun, and the part it owns with it,
    // before spawn answers: nothing is left to wait for.
    if (part->spawn(std::move(end))) parts_.push_back(std::move(part));
}

void BoundedEnd::include(std::shared_ptr<JoinedSpawner> work) {
    if (work) parts_.push_back(std::move(work));
}

std::vector<JoinedSpawner::StillRunning> BoundedEnd::wait() {
    std::vector<JoinedSpawner::StillRunning> left;
    for (const auto& part : parts_) {
        const auto now = std::chrono::steady_clock::now();
        const auto remaining = std::max(std::chrono::steady_clock::duration::zero(), deadline_ - now);
        // Rounded up, so that the last wait does not end short of the bound.
        auto still = part->close_and_wait(std::chrono::ceil<std::chrono::milliseconds>(remaining));
        left.insert(left.end(), std::make_move_iterator(still.begin()), std::make_move_iterator(still.end()));
    }
    parts_.clear();
    return left;
}

}  // namespace tolvarin
