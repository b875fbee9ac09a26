#include "library/documents/recording_doc.h"

namespace tolvarin::documents {

json::Json to_json(const RecordingDoc& doc) {
    json::Json out = json::Json::object();
    out["file"] = doc.file;
    out["path"] = doc.path.string();
    out["content"] = doc.content;
    return out;
}

}  // namespace tolvarin::documents
