#include "audio/level/recording_level.h"

namespace tolvarin::audio::level {

json::Json to_json(const RecordingLevel& level) {
    json::Json out = json::Json::object();
    out["mic"] = json::float32(level.mic);
    out["system"] = level.system ? json::float32(*level.system) : json::Json(nullptr);
    return out;
}

}  // namespace tolvarin::audio::level
