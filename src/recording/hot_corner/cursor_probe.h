#pragma once

#include <array>
#include <optional>
#include <vector>

#include "core/settings/hot_corner_config.h"
#include "recording/hot_corner/session_kind.h"

namespace tolvarin::hot_corner {

// One monitor's rectangle in physical pixels and its scale factor.
struct MonitorRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double scale = 1.0;

    friend bool operator==(const MonitorRect&, const MonitorRect&) = default;
};

// One reading of the pointer. Positions are physical pixels in the same
// desktop space as the monitors.
struct CursorSample {
    std::vector<MonitorRect> monitors;  // in the window system's order
    double cursor_x = 0;
    double cursor_y = 0;
    std::array<bool, 4> modifiers{};  // held keys, indexed by Modifier
    SessionKind session = SessionKind::Other;

    bool held(Modifier modifier) const { return modifiers[static_cast<std::size_t>(modifier)]; }

    friend bool operator==(const CursorSample&, const CursorSample&) = default;
};

// Reads the pointer, the monitors and the modifier keys. Called from the
// poller thread.
class CursorProbe {
public:
    virtual ~CursorProbe() = default;
    // Nothing when the pointer or the monitors cannot be read.
    virtual std::optional<CursorSample> sample() = 0;
};

}  // namespace tolvarin::hot_corner
