#include "recording/recorder/recording_status.h"

namespace tolvarin::recording::recorder {

json::Json to_json(const RecordingStatus& s) {
    json::Json out = json::Json::object();
    out["recording"] = s.recording;
    out["project"] = json::or_null(s.project);
    out["kind"] = s.kind ? json::Json(recording_type_wire(*s.kind)) : json::Json(nullptr);
    out["dir"] = json::or_null(s.dir);
    out["elapsedMs"] = s.elapsed_ms;
    out["capture"] = s.capture ? json::Json(audio::capture_wire(*s.capture)) : json::Json(nullptr);
    return out;
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::duration elapsed) {
    if (elapsed <= std::chrono::steady_clock::duration::zero()) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace tolvarin::recording::recorder
