/*
 * Checks the parts of the local writer that are plain functions of their input: the engine's
 * command line, the port read from a log line, the JSON chat body and the search for repeated
 * endings. Nothing is started or sent here; results are compared with literal values, so a change
 * of order, rounding or wording shows up. Larger tests are tables whose case name goes into
 * SCOPED_TRACE, so a failure tells which row broke.
 */
#include <gtest/gtest.h>

#include "core/json/json.h"
#include "pipeline/job/user_content.h"
#include "pipeline/local/chat_body.h"
#include "pipeline/local/find_loop.h"
#include "pipeline/local/server_args.h"
#include "pipeline/writers/request_body.h"
#include "pipeline/writers/system_prompt.h"

namespace tolvarin::pipeline::local {
namespace {

TEST(ServerArgs, FixedCommandLineAroundTheModelAndKeyFile) {
    const LocalConfig config = LocalConfig::defaults("/app/llama-server", "/data/models/writer/model.gguf");
    EXPECT_EQ(config.model_dir, "/data/models/writer");
    // Port 0 leaves the choice of a free port to the system, which is why listening_port() has to
    // read the real one from the engine's output. The key goes in as a file path, so the key
    // itself is not on the command line.
    const std::vector<std::string> expected = {
        "-m",     "/data/models/writer/model.gguf", "--host", "127.0.0.1", "--port",      "0",
        "--api-key-file", "/data/models/writer/.writer-key-42", "-c", "32768", "-ngl", "99",
        "-fa",    "auto", "--reasoning", "off", "-np", "1", "--no-webui"};
    EXPECT_EQ(server_args(config, "/data/models/writer/.writer-key-42"), expected);
}

TEST(ServerArgs, PathsThatAreNotUtf8AreWrittenLossily) {
    const LocalConfig config = LocalConfig::defaults("/app/llama-server", "/m/mod\xff.gguf");
    // Element 1 is the value after "-m". The lone byte ff is not valid UTF-8 and becomes U+FFFD,
    // the three bytes ef bf bd.
    EXPECT_EQ(server_args(config, "/k")[1], "/m/mod\xef\xbf\xbd.gguf");
}

TEST(LocalConfig, ModelWithoutAFolderHasAnEmptyOne) {
    EXPECT_EQ(LocalConfig::defaults("llama-server", "model.gguf").model_dir, "");
}

TEST(ListeningPort, DigitsRightAfterTheMarker) {
    struct Case {
        const char* name;
        std::string line;
        std::optional<std::uint16_t> port;
    };
    // Port 0 and numbers above 65535 give no port: 99999 must not wrap to 34463 in 16 bits. In the
    // last row the x after the first marker decides, though a valid 5 follows the second.
    const Case cases[] = {
        {"announced", "main: server is listening on http://127.0.0.1:52344 - starting the main loop", 52344},
        {"at the end", "listening on http://127.0.0.1:8080", 8080},
        {"leading zeros", "listening on http://127.0.0.1:0080/", 80},
        {"highest port", "listening on http://127.0.0.1:65535", 65535},
        {"zero", "main: server is listening on http://127.0.0.1:0 - starting", std::nullopt},
        {"too large", "listening on http://127.0.0.1:99999", std::nullopt},
        {"letter", "listening on http://127.0.0.1:x8080", std::nullopt},
        {"nothing after", "listening on http://127.0.0.1:", std::nullopt},
        {"other host", "listening on http://0.0.0.0:8080", std::nullopt},
        {"no marker", "load_model: loading model", std::nullopt},
        {"first marker counts", "listening on http://127.0.0.1:x listening on http://127.0.0.1:5", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listening_port(c.line), c.port);
    }
}

TEST(ChatBody, MembersInNameOrderWithTheFloatTemperature) {
    const LocalConfig config = LocalConfig::defaults("e", "/m/model.gguf");
    const std::string body = *serialize_body(build_body("Summarise.", "hello", config, false));
    const std::string messages = *serialize_body(chat_messages(user_content("Summarise.", "hello")));
    // The comparison is on exact text, so member order counts. 0.30000001192092896 is 0.3 stored
    // as a float and widened to double; a double would print 0.3.
    EXPECT_EQ(body, R"({"cache_prompt":false,"chat_template_kwargs":{"enable_thinking":false},"max_tokens":2048,)"
                    R"("messages":)" + messages + R"(,"temperature":0.30000001192092896})");
    EXPECT_NE(messages.find(R"({"content":")"), std::string::npos);
    EXPECT_NE(messages.find(R"(","role":"system"})"), std::string::npos);
}

TEST(ChatBody, RetryAddsDrySampling) {
    const LocalConfig config = LocalConfig::defaults("e", "/m/model.gguf");
    const std::string body = *serialize_body(build_body("Summarise.", "hello", config, true));
    // In name order the four dry_ members fall between chat_template_kwargs and max_tokens, so one
    // search checks their values and their place.
    EXPECT_NE(body.find(R"("chat_template_kwargs":{"enable_thinking":false},"dry_allowed_length":2,"dry_base":1.75,)"
                        R"("dry_multiplier":0.8,"dry_penalty_last_n":4096,"max_tokens":2048,)"),
              std::string::npos)
        << body;
}

TEST(ChatBody, AnswerLengthFollowsTheTranscriptWithinBounds) {
    struct Case {
        const char* name;
        std::string transcript;
        int max_tokens;
    };
    // The rows fit one token for eight characters, held between 2048 and 6144: 16,400 / 8 = 2050,
    // while 10,000 / 8 = 1250 is raised to 2048 and 100,000 / 8 = 12,500 is lowered to 6144.
    const Case cases[] = {
        {"empty", "", 2048},
        {"10,000 characters", std::string(10000, 'a'), 2048},
        {"16,400 characters", std::string(16400, 'a'), 2050},
        {"40,000 characters", std::string(40000, 'a'), 5000},
        {"100,000 characters", std::string(100000, 'a'), 6144},
        {"counted in characters, not bytes", [] {
             std::string s;
             // Each round adds one character of two bytes. 24,000 characters give 3000; counting
             // the 48,000 bytes would give 6000.
             for (int i = 0; i < 24000; ++i) s += "\xc3\xa9";
             return s;
         }(), 3000},
    };
    const LocalConfig config = LocalConfig::defaults("e", "/m/model.gguf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(build_body("i", c.transcript, config, false)["max_tokens"].get<int>(), c.max_tokens);
    }
}

TEST(FindLoop, FindsTheSecondCopyOfARepeatedEnding) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> cut_before;  // the text from the returned offset on starts with this
    };
    // The last line counts as cut off and is not compared. In the first row Steps 1 to 4 are equal
    // once digits are normalised, and the offset points at Step 2, so the text before it keeps one
    // copy. Four copies of "abcd" are a loop, but three of "same line" are not, nor are repeats as
    // short as "ok".
    const Case cases[] = {
        {"numbered steps",
         "Intro\nStep 1: go\nStep 2: go\nStep 3: go\nStep 4: go\nStep 5: g", "Step 2: go\n"},
        {"short lines are not a loop", "ok\nok\nok\nok\nok", std::nullopt},
        {"three copies of one line are not enough", "Title\nsame line\nsame line\nsame line\ncut", std::nullopt},
        {"block of two after an earlier copy",
         "Start\n- alpha item\n- beta item\n- alpha item\n- beta item\n- alpha item\n- beta item\n"
         "- alpha item\n- beta item\n- alp",
         "- alpha item\n- beta item\n- alpha item"},
        {"whitespace and digits normalised",
         "Head\nRow  1 \t x\n  Row 22 x\nRow 333   x\nRow 4 x\n\nlast", "  Row 22 x\n"},
        {"no repetition", "a line\nanother line\nthird line\nfourth line\nfifth", std::nullopt},
        {"empty", "", std::nullopt},
        {"only the cut line", "cut", std::nullopt},
        {"trailing newline is no extra line", "x\nabcd\nabcd\nabcd\nabcd\nend\n", "abcd\nabcd\nabcd\nend"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::size_t> at = find_loop(c.text);
        // Both must be present or both absent, so the expected text can be dereferenced whenever
        // an offset was found.
        ASSERT_EQ(at.has_value(), c.cut_before.has_value());
        if (at) {
            EXPECT_TRUE(c.text.substr(*at).starts_with(*c.cut_before)) << c.text.substr(*at);
        }
    }
}

}  // namespace
}  // namespace tolvarin::pipeline::local
