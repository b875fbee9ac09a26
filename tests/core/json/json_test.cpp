/*
 * Checks the JSON layer in both directions: the exact text that dump_compact and dump_pretty
 * write, and which texts parse accepts. Parsing is strict about duplicate keys unless told to keep
 * the last, while the depth limit holds in either mode.
 */
#include "core/json/json.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tolvarin::json {
namespace {

TEST(Json, CompactKeepsMemberOrderAndWritesNulls) {
    Json j = Json::object();
    j["zeta"] = 1;
    // An empty optional must still write its key, with null as the value.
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
    // Widened to double, 0.1f would print as 0.10000000149011612; the shortest digits that give
    // back the same float are wanted. A whole number keeps its ".0" and so stays a float when read
    // again.
    for (const Case& c : {Case{0.1f, "0.1"}, Case{0.25f, "0.25"}, Case{1.0f / 3.0f, "0.33333334"},
                          Case{16000.0f, "16000.0"}, Case{-0.5f, "-0.5"}}) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(dump_compact(float32(c.value)), c.expected);
    }
}

// `depth` arrays, one inside the other, around `inner`.
std::string nested(std::size_t depth, std::string_view inner = "1") {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(Json, ParseRefusesDuplicateKeysDeepNestingAndTrailingContent) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string text;
        bool ok;
    };
    // The array rows stand exactly at kMaxDepth and one past it. The row with objects reaches
    // kMaxDepth + 2, counting the outer object and the innermost {}. The s suffix keeps the bytes
    // from the NUL on, which a plain literal would lose.
    const Case cases[] = {
        {"plain object", R"({"a":1,"b":2})", true},
        {"key twice", R"({"a":1,"a":2})", false},
        {"key twice in a nested object", R"({"o":{"x":1,"x":1}})", false},
        {"same key in sibling objects of an array", R"([{"x":1},{"x":2}])", true},
        {"same key in sibling objects", R"({"a":{"x":1},"b":{"x":1}})", true},
        {"trailing text", R"({"a":1} trailing)", false},
        {"not json", "not json", false},
        {"empty", "", false},
        {"nested to the limit", nested(kMaxDepth), true},
        {"one level past the limit", nested(kMaxDepth + 1), false},
        {"objects past the limit", R"({"a":)" + nested(kMaxDepth, "{}") + "}", false},
        {"a member nested 100,000 deep", R"({"shortcut":)" + nested(100'000) + "}", false},
        {"NUL after the object", "{}\0"s, false},
        {"NUL and text after the object", "{}\0\0garbage"s, false},
        {"blanks after the object", "{} \n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.text).has_value(), c.ok);
    }
}

TEST(Json, ServiceAnswersKeepTheLastOfADuplicateKeyButNotDeepNesting) {
    auto answer = parse(R"({"a":1,"a":2})", DuplicateKeys::KeepLast);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)["a"], 2);
    // KeepLast relaxes the rule on keys only.
    EXPECT_FALSE(parse(nested(kMaxDepth + 1), DuplicateKeys::KeepLast).has_value());
}

TEST(Json, InvalidUtf8IsReplacedNotThrown) {
    // A lone 0xFF is never valid UTF-8; it comes out as U+FFFD, with the letters around it kept.
    Json j = std::string("a\xff" "b");
    EXPECT_EQ(dump_compact(j), "\"a\xEF\xBF\xBD" "b\"");
}

}  // namespace
}  // namespace tolvarin::json
