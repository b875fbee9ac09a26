#include "recording/screenshots/screenshot_records.h"

#include "core/text/unicode.h"

namespace tolvarin {

json::Json to_json(const ScreenshotEntry& entry) {
    json::Json out = json::Json::object();
    out["file"] = entry.file;
    out["offsetMs"] = entry.offset_ms;
    out["path"] = text::lossy_utf8(entry.path.native());
    return out;
}

json::Json to_json(const ScreenshotTaken& taken) {
    json::Json out = json::Json::object();
    out["project"] = taken.project;
    out["folder"] = taken.folder;
    out["file"] = taken.file;
    out["offsetMs"] = taken.offset_ms;
    out["path"] = text::lossy_utf8(taken.path.native());
    return out;
}

}  // namespace tolvarin
