#include "core/json/json.h"

#include <gtest/gtest.h>

namespace tolvarin::json {
namespace {

TEST(Json, CompactKeepsMemberOrderAndWritesNulls) {
    Json j = Json::object();
    j["zeta"] = 1;
    j["alpha"] = or_null(std::optional<std::string>());
    j["mid"] = or_null(std::optional<std::string>("x"));
    EXPECT_EQ(dump_compact(j), R"({"zeta":1,"alpha":null,"mid":"x"})");
}

TEST(Json, PrettyFormHasTwoBlankIndentAndNoTrailingNewline) {
    Json j = Json::object();
    j["a"] = 1;
    j["b"] = nullptr;
    EXPECT_EQ(dump_pretty(j), "{\n  \"a\": 1,\n  \"b\": null\n}");
}

TEST(Json, Float32WrittenInShortestForm) {
    struct Case {
        float value;
        const char* expected;
    };
    for (const Case& c : {Case{0.1f, "0.1"}, Case{0.25f, "0.25"}, Case{1.0f / 3.0f, "0.33333334"},
                          Case{16000.0f, "16000.0"}, Case{-0.5f, "-0.5"}}) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(dump_compact(float32(c.value)), c.expected);
    }
}

TEST(Json, StrictParseRefusesDuplicateKeysAtAnyDepth) {
    struct Case {
        const char* text;
        bool ok;
    };
    for (const Case& c : {
             Case{R"({"a":1,"b":2})", true},
             Case{R"({"a":1,"a":2})", false},
             Case{R"({"o":{"x":1,"x":1}})", false},
             Case{R"([{"x":1},{"x":2}])", true},
             Case{R"({"a":{"x":1},"b":{"x":1}})", true},
             Case{R"({"a":1} trailing)", false},
             Case{"not json", false},
             Case{"", false},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_strict(c.text).has_value(), c.ok);
    }
}

TEST(Json, InvalidUtf8IsReplacedNotThrown) {
    Json j = std::string("a\xff" "b");
    EXPECT_EQ(dump_compact(j), "\"a\xEF\xBF\xBD" "b\"");
}

}  // namespace
}  // namespace tolvarin::json
