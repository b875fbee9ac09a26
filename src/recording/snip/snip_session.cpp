/*
 * Turns a session into JSON through the field list in wire_fields.
 */
#include "recording/snip/snip_session.h"

#include "core/json/wire_value.h"

namespace tolvarin::snip {

json::Json to_json(const SnipSession& session) {
    return json::to_value(session);
}

}  // namespace tolvarin::snip
