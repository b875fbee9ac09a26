/*
 * Turns the screenshot records into JSON values, with the keys that their wire_fields name.
 */
#include "recording/screenshots/screenshot_records.h"

#include "core/json/wire_value.h"

namespace tolvarin {

json::Json to_json(const ScreenshotEntry& entry) {
    return json::to_value(entry);
}

json::Json to_json(const ScreenshotTaken& taken) {
    return json::to_value(taken);
}

}  // namespace tolvarin
