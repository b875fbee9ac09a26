/*
 * Pins how settings become JSON and how enum values map to strings. Defaults are built from a
 * documents folder, changed in memory and encoded either as the indented settings file or as the
 * compact wire form. Golden files fix the file form, and the wire form is then checked against the
 * file form. The enum tests go both ways, from value to string and back.
 */
#include "core/settings/settings_json.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tolvarin::settings {
namespace {

const std::filesystem::path kFixtures = std::filesystem::path(TOLVARIN_FIXTURES) / "settings";

// Building defaults only computes paths: the documents folder need not exist and is not created,
// so a path from another system works as well.
TEST(DefaultSettings, RootIsTolvarinInsideDocumentsAndNothingIsCreated) {
    test::TempDir dir;
    Settings s = default_settings(dir / "Documents");
    EXPECT_EQ(s.root, dir / "Documents" / "Tolvarin");
    EXPECT_FALSE(std::filesystem::exists(dir / "Documents"));
    EXPECT_EQ(default_settings("/Users/x/Documents").root, std::filesystem::path("/Users/x/Documents/Tolvarin"));
}

// The comparison covers key order, indentation and line ends, so a change to what is written for
// these settings needs the golden files changed with it.
TEST(SettingsFileForm, MatchesTheGoldenFilesByteForByte) {
    Settings fields = default_settings("/home/u/Documents");
    // Quotes, a tab and a non-ASCII letter in one value put escaping and UTF-8 output into the
    // golden file.
    fields.last_project = "Board \"Q3\"\tplanning \u00e9";
    fields.last_type = RecordingType::Prompt;
    fields.hot_corner = HotCornerConfig{true, Corner::BottomRight, Modifier::Cmd};
    fields.transcription = TranscriptionEngine::Whisper;
    fields.transform_provider = TransformProvider::ClaudeCode;
    fields.screenshot_placement = ScreenshotPlacement::End;
    fields.screenshot_links = ScreenshotLinks::Path;
    fields.language = "de";
    fields.share.format = ShareFormat::Html;
    fields.export_dir = "/home/u/Exports";
    fields.onboarded = true;
    fields.auto_update = false;
    fields.watch_dir = "/home/u/iCloud/Tolvarin Import";
    fields.watch_on = true;
    fields.watch_kind = RecordingType::Brainstorm;
    fields.offer_downloads = true;
    fields.proxy_mode = proxy::ProxyMode::Manual;
    fields.proxy_url = "http://proxy:8080";
    fields.proxy_username = "me";
    fields.proxy_bypass = "localhost,.corp";
    struct Case {
        const char* name;
        Settings settings;
        const char* golden;
    };
    const Case cases[] = {
        {"defaults", default_settings("/home/ada/Documents"), "default.json"},
        {"every field changed", fields, "written_fields.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto encoded = encode_file(c.settings);
        ASSERT_TRUE(encoded.has_value());
        EXPECT_EQ(*encoded, test::read_file(kFixtures / c.golden));
    }
}

TEST(SettingsWireForm, IsTheFileFormWithoutBlanks) {
    Settings s = default_settings("/home/ada/Documents");
    s.export_dir = "/srv/out";
    s.hot_corner = {.enabled = true, .corner = Corner::BottomLeft, .modifier = Modifier::Shift};
    std::string wire = encode_wire(s);
    // Parsing the file form and dumping it compactly removes the layout, so a field or value
    // present in one form and not in the other fails here.
    EXPECT_EQ(wire, json::dump_compact(*json::parse(*encode_file(s))));
    // The literal fixes the key order and spelling inside hotCorner without going through the file
    // encoder.
    EXPECT_NE(wire.find(R"("hotCorner":{"enabled":true,"corner":"bottom-left","modifier":"shift"})"),
              std::string::npos);
    EXPECT_NE(wire.find(R"("exportDir":"/srv/out")"), std::string::npos);
}

TEST(SettingsFileForm, NonAsciiIsWrittenAsUtf8AndControlCharactersEscaped) {
    Settings s = default_settings("/home/ad\u00e9/Documents");
    s.proxy_bypass = "a\tb\"c";
    std::string file = *encode_file(s);
    EXPECT_NE(file.find("\"root\": \"/home/ad\u00e9/Documents/Tolvarin\""), std::string::npos);
    // The raw string looks for a backslash followed by t, while the value set above holds a real
    // tab.
    EXPECT_NE(file.find(R"("proxyBypass": "a\tb\"c")"), std::string::npos);
}

TEST(SettingsFileForm, PathThatIsNotUtf8CannotBeEncoded) {
    // The byte 0xff never occurs in UTF-8, and 0xc3 opens a two-byte sequence that the end of the
    // string cuts short. The unary plus turns each lambda into a plain function pointer, giving
    // both the same type so that they can share one list.
    for (auto change : {+[](Settings& s) { s.root = "/home/x\xff/Tolvarin"; },
                        +[](Settings& s) { s.watch_dir = "/srv/\xc3"; }}) {
        Settings s = default_settings("/home/ada/Documents");
        change(s);
        auto encoded = encode_file(s);
        ASSERT_FALSE(encoded.has_value());
        EXPECT_EQ(encoded.error(), AppError(AppError::Kind::Settings, "Could not encode settings"));
    }
}

// The casts tie each string to the numeric position of its enumerator, so reordering an enum fails
// here. A new enumerator needs its string added to the array and the loop bound raised.
TEST(SettingsEnums, WireStringsRoundTripInDeclarationOrder) {
    const char* engines[] = {"openai", "whisper"};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(transcription_engine_wire(static_cast<TranscriptionEngine>(i)), engines[i]);
        EXPECT_EQ(parse_transcription_engine(engines[i]), static_cast<TranscriptionEngine>(i));
    }
    const char* providers[] = {"claude", "openai", "ollama", "claude_code", "local"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(transform_provider_wire(static_cast<TransformProvider>(i)), providers[i]);
        EXPECT_EQ(parse_transform_provider(providers[i]), static_cast<TransformProvider>(i));
    }
    const char* corners[] = {"top-left", "top-right", "bottom-left", "bottom-right"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(corner_wire(static_cast<Corner>(i)), corners[i]);
        EXPECT_EQ(parse_corner(corners[i]), static_cast<Corner>(i));
    }
    const char* modifiers[] = {"alt", "ctrl", "cmd", "shift"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(modifier_wire(static_cast<Modifier>(i)), modifiers[i]);
        EXPECT_EQ(parse_modifier(modifiers[i]), static_cast<Modifier>(i));
    }
    EXPECT_EQ(parse_screenshot_placement("end"), ScreenshotPlacement::End);
    EXPECT_EQ(parse_screenshot_links("path"), ScreenshotLinks::Path);
    EXPECT_EQ(parse_share_format("html"), ShareFormat::Html);
    // Reading is exact, case included.
    EXPECT_FALSE(parse_transform_provider("Claude"));
    // Corner strings use a hyphen, whereas the provider claude_code uses an underscore; the parser
    // does not treat the two as equal.
    EXPECT_FALSE(parse_corner("top_left"));
    EXPECT_FALSE(parse_share_format("ZIP"));
}

}  // namespace
}  // namespace tolvarin::settings
