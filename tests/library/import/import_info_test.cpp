/*
 * Checks how the record of an import is turned into JSON and read back from import.json in a
 * folder. ImportInfo values are encoded and compared with literal text and with golden files found
 * under TOLVARIN_FIXTURES. Then texts are written into temporary folders, and read_info must give
 * back an equal record or an empty optional. A refused record looks the same whatever the cause,
 * so the cases are built to have one cause each.
 */
#include "library/import/import_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/json/wire_write.h"
#include "support/temp_dir.h"

namespace tolvarin::import {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// Only the title varies; the other four fields are fixed so that the tests can spell out the whole
// encoded text.
ImportInfo sample(std::optional<std::string> title) {
    return ImportInfo{ImportSource::Watch, "Memo 3.m4a", std::move(title), "2024-05-01T09:30", "2024-05-02T08:15:42"};
}

TEST(ImportInfoJson, KeysInOrderAndTitleNullWhenAbsent) {
    EXPECT_EQ(json::dump_compact(to_json(sample(std::nullopt))),
              R"({"source":"watch","original":"Memo 3.m4a","title":null,)"
              R"("recordedAt":"2024-05-01T09:30","importedAt":"2024-05-02T08:15:42"})");
    EXPECT_EQ(json::dump_pretty(to_json(sample("Board call"))),
              "{\n"
              "  \"source\": \"watch\",\n"
              "  \"original\": \"Memo 3.m4a\",\n"
              "  \"title\": \"Board call\",\n"
              "  \"recordedAt\": \"2024-05-01T09:30\",\n"
              "  \"importedAt\": \"2024-05-02T08:15:42\"\n"
              "}");
    EXPECT_EQ(import_source_wire(ImportSource::File), "file");
    EXPECT_EQ(parse_import_source("file"), ImportSource::File);
    EXPECT_EQ(parse_import_source("watch"), ImportSource::Watch);
    // Wire names are matched with case, so a capital letter makes the name unknown and gives an
    // empty optional.
    EXPECT_EQ(parse_import_source("Watch"), std::nullopt);
}

TEST(ImportInfoJson, FileFormMatchesTheGoldenFilesByteForByte) {
    const std::filesystem::path dir = std::filesystem::path(TOLVARIN_FIXTURES) / "side_files";
    ImportInfo watched{ImportSource::Watch, "Voice 012.m4a", std::nullopt, "2026-11-15T19:51", "2026-11-16T08:02:03"};
    // The copy changes source and title only, so the two golden files cover both sources, and a
    // null title as well as a written one.
    ImportInfo titled = watched;
    titled.source = ImportSource::File;
    titled.title = "Board call";
    EXPECT_EQ(json::to_pretty(watched).value(), test::read_file(dir / "import_no_title.json"));
    EXPECT_EQ(json::to_pretty(titled).value(), test::read_file(dir / "import_title.json"));
    // Decoding starts from the golden text and not from fresh output, so an encoder and a decoder
    // that change together still fail here.
    EXPECT_EQ(decode_info(test::read_file(dir / "import_title.json")), titled);
}

TEST(ReadInfo, ReadsTheRecordItWrites) {
    TempDir dir;
    for (const ImportInfo& info : {sample(std::nullopt), sample("T\u00edtulo")}) {
        write_file(dir / "import.json", json::dump_pretty(to_json(info)));
        EXPECT_EQ(read_info(dir.path()), info);
    }
}

TEST(ReadInfo, RequiredKeysTypesAndTrailingContent) {
    // Three of the required keys without braces: a case puts its own source and title in front and
    // closes the object. Cases that lack or break one of these three write their keys out in full.
    const std::string rest = R"("original":"a.m4a","recordedAt":"2024-05-01T09:30","importedAt":"2024-05-01T10:00:00")";
    const ImportInfo plain{ImportSource::File, "a.m4a", std::nullopt, "2024-05-01T09:30", "2024-05-01T10:00:00"};
    ImportInfo titled = plain;
    titled.title = "Call";
    struct Case {
        const char* name;
        std::string text;
        // Empty means that the whole record is refused. A record without a title is different: it
        // is present, and only its title is empty, as in plain.
        std::optional<ImportInfo> expected;
    };
    const Case cases[] = {
        {"title absent", R"({"source":"file",)" + rest + "}", plain},
        {"title null", R"({"source":"file","title":null,)" + rest + "}", plain},
        {"title text", R"({"source":"file","title":"Call",)" + rest + "}", titled},
        {"extra key ignored", R"({"source":"file","extra":[1,{"x":2}],)" + rest + "}", plain},
        {"white space after the object", R"({"source":"file",)" + rest + "}\n\n  ", plain},
        {"without importedAt", R"({"source":"file","original":"a.m4a","recordedAt":"2024-05-01T09:30"})", std::nullopt},
        {"without source", "{" + rest + "}", std::nullopt},
        {"unknown source", R"({"source":"cloud",)" + rest + "}", std::nullopt},
        {"title of the wrong type", R"({"source":"file","title":7,)" + rest + "}", std::nullopt},
        {"original of the wrong type", R"({"source":"file","original":null,"recordedAt":"x","importedAt":"y"})",
         std::nullopt},
        {"content after the object", R"({"source":"file",)" + rest + "} {}", std::nullopt},
        {"a key twice", R"({"source":"file","source":"watch",)" + rest + "}", std::nullopt},
        {"not an object", "[]", std::nullopt},
        {"empty", "", std::nullopt},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "import.json", c.text);
        EXPECT_EQ(read_info(dir.path()), c.expected);
    }
}

TEST(ReadInfo, SizeCapAndFileKind) {
    TempDir dir;
    const std::string record = json::dump_pretty(to_json(sample("x")));
    // Padded with white space after the object up to the cap, then one more.
    write_file(dir / "import.json", record + std::string(65536 - record.size(), ' '));
    EXPECT_TRUE(read_info(dir.path()).has_value());
    // White space after the object is accepted, so size alone decides: 65536 bytes in all are read
    // above, and 65537 are refused here.
    write_file(dir / "import.json", record + std::string(65537 - record.size(), ' '));
    EXPECT_FALSE(read_info(dir.path()).has_value());

    TempDir other;
    write_file(other / "import.json", record);
    // The oversized file must go first, since create_symlink throws when the name is already
    // taken.
    fs::remove(dir / "import.json");
    fs::create_symlink(other / "import.json", dir / "import.json");
    EXPECT_FALSE(read_info(dir.path()).has_value());
    // The same bytes read well from their own folder, so the refusal just before comes from the
    // link and not from the content.
    EXPECT_TRUE(read_info(other.path()).has_value());

    TempDir empty;
    EXPECT_FALSE(read_info(empty.path()).has_value());
    fs::create_directory(empty / "import.json");
    EXPECT_FALSE(read_info(empty.path()).has_value());
}

}  // namespace
}  // namespace tolvarin::import
