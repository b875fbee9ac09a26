#include "app/library/recording_entry.h"

namespace tolvarin::storage {

json::Json to_json(const RecordingEntry& e) {
    json::Json out = json::Json::object();
    out["folder"] = e.folder;
    out["path"] = e.path.string();
    out["audioBytes"] = json::or_null(e.audio_bytes);
    out["stage"] = e.stage ? json::Json(pipeline_stage_wire(*e.stage)) : json::Json(nullptr);
    out["errorCode"] = json::or_null(e.error_code);
    out["errorMessage"] = json::or_null(e.error_message);
    out["output"] = json::or_null(e.output);
    out["kind"] = e.kind ? json::Json(recording_type_wire(*e.kind)) : json::Json(nullptr);
    out["durationMs"] = json::or_null(e.duration_ms);
    out["screenshots"] = e.screenshots;
    out["hasTranscript"] = e.has_transcript;
    out["hasOutput"] = e.has_output;
    out["title"] = json::or_null(e.title);
    out["language"] = json::or_null(e.language);
    out["imported"] = e.imported ? import::to_json(*e.imported) : json::Json(nullptr);
    out["archived"] = e.archived;
    return out;
}

}  // namespace tolvarin::storage
