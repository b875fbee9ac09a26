// Texts whose shape once made parsing slow down with the square of their
// size, or made the tree many times larger than the text, at the largest
// size a reader accepts. Each is parsed, or refused, in about the time of an
// ordinary text of its size: a builder that searched an object's members on
// each insert would take hours on the many-keys answers below and so trip
// the test's timeout.
#include "core/json/json.h"
#include "core/json/hostile_json.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tolvarin::json {
namespace {

using namespace hostile;

// pipeline.json, the largest of our own files.
constexpr std::size_t kLargestFile = 1024 * 1024;
// The HTTP client's cap on a service answer.
constexpr std::size_t kLargestAnswer = 32 * 1024 * 1024;
// settings.json, keys.json and import.json.
constexpr std::size_t kSmallFile = 64 * 1024;

// Checks what the tree holds; the text was accepted.
using Check = std::function<void(const Json&)>;

void members_in_order(const Json& tree) {
    ASSERT_TRUE(tree.is_object());
    std::size_t i = 0;
    for (const auto& [name, value] : tree.items()) {
        if (name != key(i) || value != i) {
            ADD_FAILURE() << "member " << i << " is " << name << ": " << value;
            return;
        }
        ++i;
    }
    EXPECT_GT(i, 10'000u);
}

struct Case {
    const char* name;
    std::function<std::string()> text;
    DuplicateKeys duplicates;
    bool accepted;
    Check check = nullptr;
};

void run(const Case& c) {
    SCOPED_TRACE(c.name);
    const std::string text = c.text();
    const std::optional<Json> tree = parse(text, c.duplicates);
    ASSERT_EQ(tree.has_value(), c.accepted);
    if (tree && c.check) c.check(*tree);
}

TEST(JsonShapes, OurLargestFileIsParsedOrRefusedWhateverItsShape) {
    const auto refuse = DuplicateKeys::Refuse;
    const Case cases[] = {
        {"many keys", [] { return many_keys(kLargestFile); }, refuse, true, members_in_order},
        {"many keys, the first again at the end",
         [] {
             std::string text = many_keys(kLargestFile - 16);
             return text.insert(text.size() - 1, ",\"k0\":0");
         }, refuse, false},
        {"a long array of numbers", [] { return repeated(kLargestFile, "7"); }, refuse, true,
         [](const Json& tree) {
             EXPECT_EQ(tree.size(), kLargestFile / 2 - 1);
             EXPECT_EQ(tree.back(), 7);
         }},
        {"a long text", [] { return long_text(kLargestFile); }, refuse, true,
         [](const Json& tree) { EXPECT_EQ(tree.get_ref<const std::string&>().size(), kLargestFile - 2); }},
        // Trees of twenty times the text: refused before they are built.
        {"many empty objects", [] { return repeated(kLargestFile, "{}"); }, refuse, false},
        {"many empty arrays", [] { return repeated(kLargestFile, "[]"); }, refuse, false},
        {"many arrays of one number", [] { return repeated(kLargestFile, "[0]"); }, refuse, false},
        {"many empty texts", [] { return repeated(kLargestFile, "\"\""); }, refuse, false},
        {"nesting to the limit, over and over", [] { return repeated(kLargestFile, nested_to_the_limit()); }, refuse,
         false},
        {"nesting to the limit, a hundred times", [] { return repeated(16 * 1024, nested_to_the_limit()); }, refuse,
         true, [](const Json& tree) { EXPECT_GT(tree.size(), 100u); }},
        {"nesting to the limit around a long text",
         [] {
             return std::string(kMaxDepth, '[') + '"' + std::string(kLargestFile - 2 * kMaxDepth - 2, 'x') + '"' +
                    std::string(kMaxDepth, ']');
         },
         refuse, true},
        // The slack takes a small file of any shape but the deepest.
        {"a small file of empty objects", [] { return repeated(kSmallFile, "{}"); }, refuse, true,
         [](const Json& tree) { EXPECT_EQ(tree.size(), (kSmallFile - 1) / 3); }},
    };
    for (const Case& c : cases) run(c);
}

// The answers that took hours when each member was searched for on insert.
TEST(JsonShapes, TheLargestServiceAnswerOfManyKeysIsParsed) {
    const auto keep_last = DuplicateKeys::KeepLast;
    const Case cases[] = {
        {"many keys", [] { return many_keys(kLargestAnswer); }, keep_last, true, members_in_order},
        {"every key twice: each keeps its first place and takes its last value",
         [] { return every_key_twice(kLargestAnswer); }, keep_last, true,
         [](const Json& tree) {
             ASSERT_TRUE(tree.is_object());
             std::size_t i = 0;
             for (const auto& [name, value] : tree.items()) {
                 if (name != key(i) || value != 1) {
                     ADD_FAILURE() << "member " << i << " is " << name << ": " << value;
                     return;
                 }
                 ++i;
             }
             EXPECT_GT(i, 1'000'000u);
         }},
    };
    for (const Case& c : cases) run(c);
}

TEST(JsonShapes, TheLargestServiceAnswerIsParsedOrRefusedWhateverItsShape) {
    const auto keep_last = DuplicateKeys::KeepLast;
    const Case cases[] = {
        {"one key over and over",
         [] { return fill(kLargestAnswer, "{", [](std::size_t i) { return "\"a\":" + std::to_string(i); }, "}"); },
         keep_last, true,
         [](const Json& tree) {
             ASSERT_EQ(tree.size(), 1u);
             EXPECT_GT(tree["a"].get<std::size_t>(), 1'000'000u);
         }},
        {"a long array of numbers", [] { return repeated(kLargestAnswer, "7"); }, keep_last, true},
        {"a long text", [] { return long_text(kLargestAnswer); }, keep_last, true},
        {"many empty objects", [] { return repeated(kLargestAnswer, "{}"); }, keep_last, false},
        {"many small objects", [] { return repeated(kLargestAnswer, R"({"a":0})"); }, keep_last, false},
    };
    for (const Case& c : cases) run(c);
}

// Objects of more than a handful of members find their keys through an
// index: the same rules hold there as in small ones.
TEST(JsonShapes, LargeObjectsKeepOrderAndDuplicateRules) {
    const std::string twenty = fill(1024, "", [](std::size_t i) { return '"' + key(i) + "\":" + std::to_string(i); }, "");
    struct Row {
        const char* name;
        std::string text;
        DuplicateKeys duplicates;
        std::optional<std::string> expected;  // compact; nothing when refused
    };
    const Row rows[] = {
        {"twenty members in their order", "{" + twenty.substr(0, twenty.find(",\"k20\"")) + "}",
         DuplicateKeys::Refuse, "{" + twenty.substr(0, twenty.find(",\"k20\"")) + "}"},
        {"a key repeated among many refused", "{" + twenty + ",\"k3\":1}", DuplicateKeys::Refuse, std::nullopt},
        {"a key repeated in an inner object refused", "{\"o\":{" + twenty + ",\"k7\":{}}}", DuplicateKeys::Refuse,
         std::nullopt},
        {"the same keys in sibling objects", "[{" + twenty + "},{" + twenty + "}]", DuplicateKeys::Refuse,
         "[{" + twenty + "},{" + twenty + "}]"},
        {"a repeated key keeps its place and takes the last value",
         R"({"k0":0,"k1":{"deep":[1,2]},"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k1":"last"})",
         DuplicateKeys::KeepLast, R"({"k0":0,"k1":"last","k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9})"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::optional<Json> tree = parse(r.text, r.duplicates);
        ASSERT_EQ(tree.has_value(), r.expected.has_value());
        if (tree) {
            EXPECT_EQ(dump_compact(*tree), *r.expected);
        }
    }
}

// A reader that takes a bounded number of values is told so apart from an
// invalid text, and the count takes every object, array and scalar.
TEST(JsonShapes, ACountedParseRefusesMoreValuesThanItTakes) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t most;
        std::optional<ParseFault> fault;
    };
    std::string array_of_ten = "[0";
    for (int i = 1; i < 10; ++i) array_of_ten += ",0";
    array_of_ten += "]";
    const Case cases[] = {
        {"an array and its ten numbers, taking eleven", array_of_ten, 11, std::nullopt},
        {"an array and its ten numbers, taking ten", array_of_ten, 10, ParseFault::TooManyValues},
        {"objects and keys' values count, keys do not", R"({"a":{"b":[true,null]}})", 5, std::nullopt},
        {"one fewer than that", R"({"a":{"b":[true,null]}})", 4, ParseFault::TooManyValues},
        {"empty objects count", "[{},{},{}]", 3, ParseFault::TooManyValues},
        {"not JSON", "[0,", 100, ParseFault::Invalid},
        {"a repeated key in our own file", R"({"a":1,"a":2})", 100, ParseFault::Invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parse_counted(c.text, c.most);
        if (!c.fault) {
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(*parsed, parse(c.text).value());
        } else {
            ASSERT_FALSE(parsed.has_value());
            EXPECT_EQ(parsed.error(), *c.fault);
        }
    }
}

// The reader stops building at a refused key but reads on, so what it
// answers does not depend on which of a text's faults comes first.
TEST(JsonShapes, ARefusedKeyIsToldApartFromMoreValuesThanTheReaderTakes) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t most;
        ParseFault fault;
    };
    const Case cases[] = {
        {"a repeated key, then more values than taken", R"({"a":1,"a":2,"b":[0,0,0,0,0]})", 6,
         ParseFault::TooManyValues},
        {"a repeated key within the count", R"({"a":1,"a":2,"b":[0,0,0,0,0]})", 9, ParseFault::Invalid},
        {"a repeated key, then a text that does not end", R"({"a":1,"a":2,"b":[0,)", 100, ParseFault::Invalid},
        {"a repeated key, then nesting past the limit", R"({"a":1,"a":2,"b":)" + std::string(kMaxDepth, '[') +
                                                            std::string(kMaxDepth, ']') + "}",
         1000, ParseFault::Invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parse_counted(c.text, c.most);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error(), c.fault);
    }
}

}  // namespace
}  // namespace tolvarin::json
