#pragma once

#include <cstdlib>

// The machine's one-minute load average, printed beside a benchmark's
// figures: on a shared machine a figure means little without it.
namespace tolvarin::bench {

inline double load_average() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : 0;
}

}  // namespace tolvarin::bench
