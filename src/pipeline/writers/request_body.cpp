/*
 * Builds the message array of a chat request and turns a finished body into JSON text.
 */
#include "pipeline/writers/request_body.h"

#include "pipeline/writers/system_prompt.h"

namespace tolvarin::pipeline {

std::optional<std::string> serialize_body(const json::Json& body) {
    try {
        // Indent -1 keeps the text on one line, and the strict handler throws on invalid UTF-8
        // instead of replacing or dropping bytes.
        return body.dump(-1, ' ', false, json::Json::error_handler_t::strict);
    } catch (const json::Json::exception&) {
        return std::nullopt;
    }
}

json::Json chat_messages(const std::string& user_content) {
    json::Json system = json::Json::object();
    system["content"] = std::string(SYSTEM_PROMPT);
    system["role"] = "system";
    json::Json user = json::Json::object();
    user["content"] = user_content;
    user["role"] = "user";
    return json::Json::array({std::move(system), std::move(user)});
}

}  // namespace tolvarin::pipeline
