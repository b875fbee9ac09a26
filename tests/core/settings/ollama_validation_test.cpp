/*
 * Checks the two validators for what a user enters about Ollama, the server URL and the model
 * name. Each takes raw text and returns either the cleaned value or an error. The tables therefore
 * check the normalised result on success and the fixed error text on refusal. Length limits are
 * tested on both sides of the boundary.
 */
#include "core/settings/ollama_validation.h"

#include <gtest/gtest.h>

#include "core/text/unicode.h"

namespace tolvarin::settings {
namespace {

TEST(ValidateOllamaUrl, AcceptsAndNormalises) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    for (const Case& c : {
             Case{"plain", "http://127.0.0.1:11434", "http://127.0.0.1:11434"},
             Case{"blanks and trailing slashes", "  https://ollama.lan:8443/// \n", "https://ollama.lan:8443"},
             Case{"unicode blanks", "\u00a0http://x\u3000", "http://x"},
             Case{"path kept", "http://gpu.lan/ollama/v1/", "http://gpu.lan/ollama/v1"},
             Case{"ipv6", "http://[::1]:11434/", "http://[::1]:11434"},
             Case{"scheme case", "HTTP://host", "HTTP://host"},
             Case{"2048 bytes", "http://h/" + std::string(2048 - 9, 'a'), "http://h/" + std::string(2048 - 9, 'a')},
         }) {
        SCOPED_TRACE(c.name);
        auto r = validate_ollama_url(c.input);
        // The assertion guards the dereference below; a failure here ends the whole test, so later
        // rows do not run.
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(*r, c.expected);
    }
}

TEST(ValidateOllamaUrl, Refuses) {
    struct Case {
        const char* name;
        std::string input;
    };
    // Each reason for refusal gives the same code and message, so a caller cannot tell them apart.
    // Port 70000 is above 65535, the highest TCP port, and the last row is one byte over the
    // limit.
    for (const Case& c : {
             Case{"empty", "   "},
             Case{"user name", "http://user@host:11434"},
             Case{"user and password", "http://u:p@host"},
             Case{"query", "http://host/?a=1"},
             Case{"fragment", "http://host/#top"},
             Case{"no scheme", "127.0.0.1:11434"},
             Case{"host only", "localhost"},
             Case{"other scheme", "ftp://host"},
             Case{"no authority", "http:/host"},
             Case{"empty host", "http://:11434"},
             Case{"bad port", "http://host:11434x"},
             Case{"port too large", "http://host:70000"},
             Case{"blank inside", "http://my host"},
             Case{"2049 bytes", "http://h/" + std::string(2049 - 9, 'a')},
         }) {
        SCOPED_TRACE(c.name);
        auto r = validate_ollama_url(c.input);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().code(), "invalid_ollama_url");
        EXPECT_EQ(r.error().message(),
                  "Enter an http:// or https:// URL without a username, password, query or fragment");
    }
}

TEST(ValidateOllamaModel, AcceptsTagsAndOwnersRefusesOthers) {
    struct Case {
        const char* name;
        std::string input;
        bool ok;
    };
    // 128 bytes pass and 129 fail. The accented letter is refused for not being ASCII, far below
    // the length limit.
    for (const Case& c : {
             Case{"plain", "llama3.2", true},
             Case{"tag", "qwen2.5:7b-instruct_q4", true},
             Case{"owner", "library/llama3", true},
             Case{"trimmed", " mistral ", true},
             Case{"128 bytes", std::string(128, 'm'), true},
             Case{"blank inside", "llama 3", false},
             Case{"non-ascii", "lam\u00e9", false},
             Case{"129 bytes", std::string(129, 'm'), false},
             Case{"empty", "", false},
         }) {
        SCOPED_TRACE(c.name);
        auto r = validate_ollama_model(c.input);
        ASSERT_EQ(r.has_value(), c.ok);
        if (c.ok) {
            // The accepted name is the input without surrounding white space, so " mistral " must
            // come back as "mistral".
            EXPECT_EQ(*r, std::string(text::trim_white_space(c.input)));
        } else {
            EXPECT_EQ(r.error().message(), "Enter an Ollama model name such as llama3.2");
        }
    }
}

}  // namespace
}  // namespace tolvarin::settings
