#include "pipeline/local/chat_body.h"

#include <algorithm>

#include "pipeline/job/user_content.h"
#include "pipeline/writers/request_body.h"

namespace tolvarin::pipeline::local {
namespace {

// DRY sampling of a retry.
constexpr int kDryAllowedLength = 2;
constexpr double kDryBase = 1.75;
constexpr double kDryMultiplier = 0.8;
constexpr int kDryPenaltyLastN = 4096;

std::size_t char_count(std::string_view text) {
    // Every byte but a UTF-8 continuation byte starts a character.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

json::Json build_body(std::string_view instructions, std::string_view transcript, const LocalConfig& config,
                      bool retry) {
    json::Json body = json::Json::object();
    body["cache_prompt"] = false;
    body["chat_template_kwargs"] = json::Json{{"enable_thinking", false}};
    if (retry) {
        body["dry_allowed_length"] = kDryAllowedLength;
        body["dry_base"] = kDryBase;
        body["dry_multiplier"] = kDryMultiplier;
        body["dry_penalty_last_n"] = kDryPenaltyLastN;
    }
    body["max_tokens"] = std::clamp(char_count(transcript) / kCharsPerToken, kMinAnswerTokens, kMaxAnswerTokens);
    body["messages"] = chat_messages(user_content(instructions, transcript));
    // Widened as it is, so the request carries exactly the float we hold.
    body["temperature"] = static_cast<double>(config.temperature);
    return body;
}

}  // namespace tolvarin::pipeline::local
