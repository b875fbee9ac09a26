/*
 * Builds the status JSON from its wire_fields and turns a clock difference into milliseconds.
 */
#include "recording/recorder/recording_status.h"

#include "core/json/wire_value.h"

namespace tolvarin::recording::recorder {

json::Json to_json(const RecordingStatus& s) {
    return json::to_value(s);
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::duration elapsed) {
    // A negative count cast to unsigned would become a huge number.
    if (elapsed <= std::chrono::steady_clock::duration::zero()) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace tolvarin::recording::recorder
