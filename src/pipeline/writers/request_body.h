#pragma once

#include <optional>
#include <string>

#include "core/json/json.h"

namespace tolvarin::pipeline {

// The compact wire form of a request body; nothing when a text in it is not
// valid UTF-8, which the services would refuse or misread: the request is
// not sent rather than sent altered.
std::optional<std::string> serialize_body(const json::Json& body);

// The system prompt and the user content as the two chat messages of the
// OpenAI and Ollama bodies.
json::Json chat_messages(const std::string& user_content);

}  // namespace tolvarin::pipeline
