#pragma once

#include "core/settings/hot_corner_config.h"
#include "recording/hot_corner/cursor_probe.h"

namespace tolvarin::hot_corner {

// The edge state of the poller: the corner fires once per visit. Staying in
// the corner does not fire again, leaving it re-arms, and a modifier pressed
// while already in the corner fires as soon as it is down.
struct HotCornerPoller {
    bool armed = true;

    // One sample; true when the corner fires now.
    bool tick(const HotCornerConfig& config, const CursorSample& sample);
};

}  // namespace tolvarin::hot_corner
