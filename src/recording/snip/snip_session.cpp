#include "recording/snip/snip_session.h"

#include "core/text/unicode.h"

namespace tolvarin::snip {

json::Json to_json(const SnipSession& session) {
    json::Json out = json::Json::object();
    out["id"] = session.id;
    out["path"] = text::lossy_utf8(session.path.native());
    return out;
}

}  // namespace tolvarin::snip
