/*
 * Turns a library entry into JSON through its wire_fields table.
 */
#include "app/library/recording_entry.h"

#include "core/json/wire_value.h"

namespace tolvarin::storage {

json::Json to_json(const RecordingEntry& e) {
    return json::to_value(e);
}

}  // namespace tolvarin::storage
