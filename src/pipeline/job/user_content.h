#pragma once

#include <optional>
#include <string>
#include <string_view>

// The texts every writer builds its request from.
namespace tolvarin::pipeline {

// The line that tells the writer which language to write in, or nothing
// when the language is absent, "auto" or not a known code. For languages
// written in two scripts the transcript decides which one is named.
std::optional<std::string> language_line(const std::optional<std::string>& language, std::string_view transcript);

// The instructions, then the transcript inside <transcript> tags. A closing
// tag inside the transcript is escaped, so the transcript cannot end its own
// framing early and pass itself off as instructions.
std::string user_content(std::string_view instructions, std::string_view transcript);

}  // namespace tolvarin::pipeline
