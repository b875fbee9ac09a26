#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json/json.h"
#include "core/json/wire_read.h"
#include "core/json/wire_write.h"

namespace tolvarin::json {
namespace {

enum class Shade { Light, DarkBlue, TopLeft };

constexpr auto wire_variants(std::type_identity<Shade>) {
    return std::array<Variant<Shade>, 3>{
        {{Shade::Light, "light"}, {Shade::DarkBlue, "darkBlue"}, {Shade::TopLeft, "top-left"}}};
}

struct Inner {
    std::string text;
    bool hit = false;
    friend bool operator==(const Inner&, const Inner&) = default;
};

constexpr auto wire_fields(std::type_identity<Inner>) {
    return std::tuple{field("text", &Inner::text), field("hit", &Inner::hit)};
}

struct Sample {
    std::string name;
    std::uint32_t count = 0;
    std::uint64_t bytes = 0;
    std::optional<Shade> shade;
    std::vector<Inner> parts;
    std::optional<Inner> best;
    std::vector<Shade> shades;
    bool flag = false;
    friend bool operator==(const Sample&, const Sample&) = default;
};

constexpr auto wire_fields(std::type_identity<Sample>) {
    return std::tuple{field("name", &Sample::name),
                      field("count", &Sample::count),
                      field("bytes", &Sample::bytes),
                      field("shade", &Sample::shade),
                      field("parts", &Sample::parts),
                      field("best", &Sample::best),
                      field("shades", &Sample::shades, kOmittable),
                      field("flag", &Sample::flag, kOmittable)};
}

struct WithPath {
    std::filesystem::path path;
    std::string label;
};

constexpr auto wire_fields(std::type_identity<WithPath>) {
    return std::tuple{field("label", &WithPath::label), field("path", &WithPath::path)};
}

struct Levels {
    float mic = 0;
    std::optional<float> system;
};

constexpr auto wire_fields(std::type_identity<Levels>) {
    return std::tuple{field("mic", &Levels::mic), field("system", &Levels::system)};
}

TEST(WireWrite, RecordIsCompactInDeclarationOrderWithEveryMember) {
    Sample s;
    s.name = "a";
    s.count = 3;
    s.bytes = 1024;
    EXPECT_EQ(to_wire(s).value(),
              R"({"name":"a","count":3,"bytes":1024,"shade":null,"parts":[],"best":null,"shades":[],"flag":false})");

    s.shade = Shade::TopLeft;
    s.parts = {{"x", true}, {"y", false}};
    s.best = Inner{"z", true};
    s.shades = {Shade::DarkBlue};
    EXPECT_EQ(to_wire(s).value(),
              R"({"name":"a","count":3,"bytes":1024,"shade":"top-left","parts":[{"text":"x","hit":true},)"
              R"({"text":"y","hit":false}],"best":{"text":"z","hit":true},"shades":["darkBlue"],"flag":false})");
}

TEST(WireWrite, BareValues) {
    EXPECT_EQ(to_wire(Shade::Light).value(), R"("light")");
    EXPECT_EQ(to_wire(std::monostate{}).value(), "null");
    EXPECT_EQ(to_wire(std::vector<std::string>{}).value(), "[]");
    EXPECT_EQ(to_wire(std::optional<Inner>{}).value(), "null");
    EXPECT_EQ(to_wire(std::uint64_t{0}).value(), "0");
    EXPECT_EQ(to_wire(std::numeric_limits<std::uint64_t>::max()).value(), "18446744073709551615");
}

TEST(WireWrite, StringEscapes) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
        {"short escapes", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {"other controls as lower-case hex", std::string("\x01\x1f\x0b", 3), R"("\u0001\u001f\u000b")"},
        {"NUL", std::string("a\0b", 3), R"("a\u0000b")"},
        {"slash and DEL stay", "/\x7f", "\"/\x7f\""},
        {"non-ASCII stays as UTF-8", "é — 日本", "\"é — 日本\""},
        {"malformed UTF-8 becomes U+FFFD",
         "a\xff"
         "b",
         "\"a\xEF\xBF\xBD"
         "b\""},
        {"tab, line feed, U+0001 and a quote", "x\ty\nz\x01\"", R"("x\ty\nz\u0001\"")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_wire(c.text).value(), c.expected);
    }
}

TEST(WireWrite, Float32IsShortestAndNonFiniteIsNull) {
    struct Case {
        const char* name;
        float value;
        const char* expected;
    };
    const Case cases[] = {
        {"tenth", 0.1f, "0.1"},
        {"zero", 0.0f, "0.0"},
        {"one", 1.0f, "1.0"},
        {"large", 3.4028235e38f, "3.4028235e+38"},
        {"third", 1.0f / 3.0f, "0.33333334"},
        {"NaN", std::numeric_limits<float>::quiet_NaN(), "null"},
        {"infinity", std::numeric_limits<float>::infinity(), "null"},
        {"minus infinity", -std::numeric_limits<float>::infinity(), "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_wire(c.value).value(), c.expected);
    }
    // Every written float reads back as the same float.
    for (float v : {0.1f, 1e-7f, 3.4028235e38f, 0.7071068f}) {
        const float back = std::stof(to_wire(v).value());
        EXPECT_EQ(back, v);
    }
    EXPECT_EQ(to_wire(Levels{std::numeric_limits<float>::quiet_NaN(), std::nullopt}).value(),
              R"({"mic":null,"system":null})");
}

TEST(WireWrite, PathThatIsNotUtf8FailsTheWholeValue) {
    const WithPath bad{std::filesystem::path("/tmp/a\xff"
                                             "b"),
                       "x"};
    auto out = to_wire(std::vector<WithPath>{{"/ok", "y"}, bad});
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().message, "path contains invalid UTF-8 characters");
    EXPECT_EQ(to_wire(WithPath{"/tmp/é", "x"}).value(), R"({"label":"x","path":"/tmp/é"})");
}

TEST(WireWrite, PrettyFormMatchesOurSideFiles) {
    Sample s;
    s.name = "a\tb";
    s.parts = {{"x", true}};
    s.shade = Shade::Light;
    const std::string pretty = to_pretty(s).value();
    // The side files were written by dump_pretty until now; the new writer
    // must give the same bytes.
    EXPECT_EQ(pretty, dump_pretty(parse(to_wire(s).value()).value()));
    EXPECT_EQ(pretty,
              "{\n  \"name\": \"a\\tb\",\n  \"count\": 0,\n  \"bytes\": 0,\n  \"shade\": \"light\",\n"
              "  \"parts\": [\n    {\n      \"text\": \"x\",\n      \"hit\": true\n    }\n  ],\n"
              "  \"best\": null,\n  \"shades\": [],\n  \"flag\": false\n}");
}

TEST(WireRead, UnsignedIntegers) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<std::uint64_t> as_u64;
        std::optional<std::uint32_t> as_u32;
    };
    const Case cases[] = {
        {"zero", "0", 0, 0u},
        {"u32 max", "4294967295", 4294967295ull, 4294967295u},
        {"past u32", "4294967296", 4294967296ull, std::nullopt},
        {"u64 max", "18446744073709551615", 18446744073709551615ull, std::nullopt},
        {"past u64", "18446744073709551616", std::nullopt, std::nullopt},
        {"negative", "-1", std::nullopt, std::nullopt},
        {"minus zero", "-0", std::nullopt, std::nullopt},
        {"fraction", "1.0", std::nullopt, std::nullopt},
        {"exponent", "1e3", std::nullopt, std::nullopt},
        {"string", "\"5\"", std::nullopt, std::nullopt},
        {"null", "null", std::nullopt, std::nullopt},
        {"bool", "true", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto u64 = from_wire<std::uint64_t>(c.text);
        auto u32 = from_wire<std::uint32_t>(c.text);
        EXPECT_EQ(u64.has_value(), c.as_u64.has_value());
        if (u64 && c.as_u64) {
            EXPECT_EQ(*u64, *c.as_u64);
        }
        EXPECT_EQ(u32.has_value(), c.as_u32.has_value());
        if (u32 && c.as_u32) {
            EXPECT_EQ(*u32, *c.as_u32);
        }
    }
    EXPECT_EQ(from_wire<std::uint32_t>("-1").error().message, "invalid value: integer `-1`, expected u32");
    EXPECT_EQ(from_wire<std::uint32_t>("4294967296").error().message,
              "invalid value: integer `4294967296`, expected u32");
}

TEST(WireRead, EnumerationStringsAreExact) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<Shade> expected;
    };
    const Case cases[] = {
        {"exact", R"("light")", Shade::Light},
        {"camel case", R"("darkBlue")", Shade::DarkBlue},
        {"hyphen", R"("top-left")", Shade::TopLeft},
        {"capitalised", R"("Light")", std::nullopt},
        {"camel where hyphen", R"("topLeft")", std::nullopt},
        {"trailing blank", R"("light ")", std::nullopt},
        {"empty", R"("")", std::nullopt},
        {"number", "0", std::nullopt},
        {"null", "null", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = from_wire<Shade>(c.text);
        EXPECT_EQ(out.has_value(), c.expected.has_value());
        if (out && c.expected) {
            EXPECT_EQ(*out, *c.expected);
        }
    }
    EXPECT_EQ(from_wire<Shade>(R"("Light")").error().message,
              "unknown variant `Light`, expected one of `light`, `darkBlue`, `top-left`");
}

TEST(WireRead, RecordKeys) {
    const char* full = R"({"best":null,"parts":[{"hit":true,"text":"x","extra":1}],"bytes":7,"count":2,"name":"n",)"
                       R"("shade":"light","shades":["top-left"],"flag":true,"unknown":{"deep":[1,2]}})";
    Sample expected{"n", 2, 7, Shade::Light, {{"x", true}}, std::nullopt, {Shade::TopLeft}, true};
    EXPECT_EQ(from_wire<Sample>(full).value(), expected);

    // Nullable keys and omittable keys may be left out.
    auto minimal = from_wire<Sample>(R"({"name":"n","count":0,"bytes":0,"parts":[]})");
    ASSERT_TRUE(minimal.has_value()) << minimal.error().message;
    Sample only_name;
    only_name.name = "n";
    EXPECT_EQ(*minimal, only_name);

    EXPECT_EQ(from_wire<Sample>(R"({"name":"n","count":0,"parts":[]})").error().message, "missing field `bytes`");
    EXPECT_EQ(from_wire<Sample>(R"({"name":"n","count":0,"bytes":0,"parts":[{"text":"x","hit":1}]})").error().message,
              "invalid type: integer `1`, expected a boolean");
    EXPECT_FALSE(from_wire<Sample>("[]").has_value());
    EXPECT_FALSE(from_wire<Sample>(R"({"name":"n","name":"m","count":0,"bytes":0,"parts":[]})").has_value());
}

// The reader's message quotes the value it refused; a value of any length
// must still give a short message that shows what was sent.
TEST(WireRead, RefusedValuesAreQuotedShortAndVisible) {
    const auto repeat = [](std::string_view part, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += part;
        return out;
    };
    const std::string ellipsis = "\u2026";
    struct Case {
        const char* name;
        std::string value;  // sent as a JSON string
        std::string shown;  // how both messages quote it
    };
    const Case cases[] = {
        {"a short value whole", "yes", "yes"},
        {"exactly 64 characters whole", repeat("x", 64), repeat("x", 64)},
        {"65 characters cut", repeat("x", 65), repeat("x", 64) + ellipsis},
        {"a mebibyte cut", repeat("x", 1 << 20), repeat("x", 64) + ellipsis},
        {"cut by characters, never inside one", "Ab" + repeat("\u00e9", 70), "Ab" + repeat("\u00e9", 62) + ellipsis},
        {"invisible and line-breaking characters named", "light\u200B\n", "light<U+200B><U+000A>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sent = to_wire(c.value).value();
        EXPECT_EQ(from_wire<bool>(sent).error().message,
                  "invalid type: string \"" + c.shown + "\", expected a boolean");
        EXPECT_EQ(from_wire<Shade>(sent).error().message,
                  "unknown variant `" + c.shown + "`, expected one of `light`, `darkBlue`, `top-left`");
    }
}

TEST(WireRead, StringsTakeEveryEscape) {
    EXPECT_EQ(from_wire<std::string>(R"("a\u00e9\ud83d\ude00\/\n")").value(), "a\u00e9\U0001F600/\n");
    EXPECT_EQ(from_wire<double>("-1.5e2").value(), -150.0);
    EXPECT_FALSE(from_wire<bool>("1").has_value());
}

}  // namespace
}  // namespace tolvarin::json
