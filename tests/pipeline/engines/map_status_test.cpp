/*
 * Feeds map_status unsuccessful HTTP answers and compares the code and message of the resulting
 * AppError. Rejected keys and rate limits get codes of their own, whatever the operation; the
 * other statuses take the code of the constructor passed in and a detail built from the status and
 * the error type in the body. That detail comes from the service, so a second test checks that
 * keys are hidden in it and its length is limited.
 */
#include <gtest/gtest.h>

#include <string>

#include "pipeline/engines/map_status.h"
#include "support/repeat.h"

namespace tolvarin::pipeline {
namespace {

using test::repeat;

// `type` is pasted in without escaping, so a quote or backslash in it would break the JSON and the
// result would be `unknown`.
std::string json_error(const std::string& type) { return R"({"error":{"message":"m","type":")" + type + R"("}})"; }

TEST(MapStatus, MapsEveryKindOfUnsuccessfulAnswer) {
    struct Case {
        const char* name;
        Provider key;
        std::uint16_t status;
        std::string body;
        // Decides the code of an ordinary failure, such as transcription_failed; `operation`
        // supplies only the word that opens the message.
        ErrorConstructor make;
        const char* operation;
        const char* code;
        std::string message;
    };
    // Only a string at error.type is used as the detail. A number there, an error that is itself a
    // string, an HTML page and an empty body all end as `unknown`, and the service's own message
    // text, such as `Overloaded`, is left out.
    const Case cases[] = {
        {"401 rejects the key", Provider::OpenAi, 401, json_error("invalid_request_error"), &AppError::transcription,
         "Transcription", "provider_auth_failed", "OpenAI rejected the API key (HTTP 401)"},
        {"403 rejects the key too", Provider::Anthropic, 403, "", &AppError::transform, "Transform",
         "provider_auth_failed", "Anthropic rejected the API key (HTTP 403)"},
        {"429 is the rate limit", Provider::OpenAi, 429, json_error("rate_limit_exceeded"),
         &AppError::transcription, "Transcription", "rate_limited", "OpenAI rate limit reached; try Retry later"},
        {"the writing key is OpenAI's", Provider::OpenAiWriting, 429, "", &AppError::transform, "Transform",
         "rate_limited", "OpenAI rate limit reached; try Retry later"},
        {"500 names the error type", Provider::OpenAi, 500, json_error("server_error"), &AppError::transcription,
         "Transcription", "transcription_failed", "Transcription failed: 500/server_error"},
        {"502 with an HTML page", Provider::OpenAi, 502, "<html><body>502 Bad Gateway</body></html>",
         &AppError::transcription, "Transcription", "transcription_failed", "Transcription failed: 502/unknown"},
        {"a writer's failure", Provider::Anthropic, 529,
         R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})", &AppError::transform,
         "Transform", "transform_failed", "Transform failed: 529/overloaded_error"},
        {"an error type that is not a string", Provider::OpenAi, 400, R"({"error":{"type":7}})",
         &AppError::transform, "Transform", "transform_failed", "Transform failed: 400/unknown"},
        {"an error that is a string", Provider::OpenAi, 400, R"({"error":"bad"})", &AppError::transform,
         "Transform", "transform_failed", "Transform failed: 400/unknown"},
        {"JSON without an error", Provider::OpenAi, 404, R"({"detail":"Not Found"})", &AppError::transform,
         "Transform", "transform_failed", "Transform failed: 404/unknown"},
        {"a 3xx is not a success either", Provider::OpenAi, 302, "", &AppError::transform, "Transform",
         "transform_failed", "Transform failed: 302/unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AppError e = map_status(c.key, c.status, c.body, "sk-test-key-0000000000", c.make, c.operation);
        EXPECT_EQ(e.code(), c.code);
        EXPECT_EQ(e.message(), c.message);
    }
}

TEST(MapStatus, CutsTheDetailToSixtyFourCharactersAfterHidingTheKey) {
    struct Case {
        const char* name;
        std::string type;
        std::string detail;
    };
    // Does not start with `sk-`, so it can be recognised only because it is passed in as the key.
    const std::string key = "custom-secret-key-123";
    const Case cases[] = {
        {"a long type is cut", repeat("x", 100), repeat("x", 64)},
        {"characters, not bytes", repeat("\u00e9", 70), repeat("\u00e9", 64)},
        {"the key is hidden before the cut", repeat("x", 60) + key, repeat("x", 60) + "[red"},
        {"an OpenAI-looking key is hidden too", "bad sk-abcdefghijkl", "bad [redacted]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AppError e = map_status(Provider::OpenAi, 500, json_error(c.type), key, &AppError::transcription,
                                      "Transcription");
        // The exact comparison also catches a key shown in part, which the search for the whole
        // key below would miss.
        EXPECT_EQ(e.message(), "Transcription failed: 500/" + c.detail);
        EXPECT_EQ(e.message().find(key), std::string::npos);
    }
}

}  // namespace
}  // namespace tolvarin::pipeline
