/*
 * Serialises a level by handing it to the shared json::to_value conversion.
 */
#include "audio/level/recording_level.h"

#include "core/json/wire_value.h"

namespace tolvarin::audio::level {

json::Json to_json(const RecordingLevel& level) {
    return json::to_value(level);
}

}  // namespace tolvarin::audio::level
