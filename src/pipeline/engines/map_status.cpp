#include "pipeline/engines/map_status.h"

#include <array>

#include "core/log/redact.h"
#include "pipeline/engines/response_json.h"
#include "pipeline/engines/text_cut.h"

namespace tolvarin::pipeline {
namespace {

// Long enough for any error type the services use; a longer text is not a
// type but something the service echoed back.
constexpr std::size_t kMaxDetailChars = 64;

std::string error_type(std::string_view body) {
    const auto value = parse_response(body);
    if (!value || !value->is_object()) return "unknown";
    const auto error = value->find("error");
    if (error == value->end()) return "unknown";
    if (const std::string* type = string_member(*error, "type")) return *type;
    return "unknown";
}

}  // namespace

std::string_view provider_word(Provider key) { return key == Provider::Anthropic ? "Anthropic" : "OpenAI"; }

AppError map_status(Provider key, std::uint16_t status, std::string_view body, std::string_view api_key,
                    ErrorConstructor make, std::string_view operation) {
    const std::string word(provider_word(key));
    if (status == 401 || status == 403) {
        return AppError(AppError::Kind::ProviderAuth,
                        word + " rejected the API key (HTTP " + std::to_string(status) + ")");
    }
    if (status == 429) {
        return AppError(AppError::Kind::RateLimited, word + " rate limit reached; try Retry later");
    }
    // The key may come back inside the service's text, so it is hidden before
    // the cut: a cut key could no longer be found.
    const std::array<std::string, 1> secrets{std::string(api_key)};
    const std::string redacted = secrets::redact(error_type(body), secrets);
    const std::string_view detail = first_chars(redacted, kMaxDetailChars);
    return make(std::string(operation) + " failed: " + std::to_string(status) + "/" + std::string(detail));
}

}  // namespace tolvarin::pipeline
