/*
 * Turns successive cursor samples into at most one firing per visit to the corner zone.
 */
#include "recording/hot_corner/hot_corner_poller.h"

#include "recording/hot_corner/corner_zone.h"

namespace tolvarin::hot_corner {

bool HotCornerPoller::tick(const HotCornerConfig& config, const CursorSample& sample) {
    // Tests the zone alone, not should_fire: releasing the modifier inside the corner must not
    // re-arm, or pressing it again would fire twice in one visit.
    if (!in_corner_zone(config.corner, sample)) {
        armed = true;
        return false;
    }
    if (armed && should_fire(config, sample)) {
        armed = false;
        return true;
    }
    return false;
}

}  // namespace tolvarin::hot_corner
