/*
 * Turns a recording's document into its wire JSON, using the field list declared beside the type.
 */
#include "library/documents/recording_doc.h"

#include "core/json/wire_value.h"

namespace tolvarin::documents {

json::Json to_json(const RecordingDoc& doc) {
    return json::to_value(doc);
}

}  // namespace tolvarin::documents
