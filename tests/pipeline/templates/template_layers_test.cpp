/*
 * Checks the built-in template texts and how a template is looked up for a project: the project's
 * `.templates` first, then the root's, then the built-in text. The first layer that has the file
 * decides, so an unusable file there is an error and does not fall through to the next layer. The
 * table drives `read` through all layers, while the last test calls `read_layer` on one folder to
 * tell a missing file from a refused one.
 */
#include "pipeline/templates/template_layers.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "pipeline/templates/builtin_templates.h"
#include "support/temp_dir.h"

namespace tolvarin::templates {
namespace {

namespace fs = std::filesystem;

TEST(BuiltinTemplates, SizesAndLineEndsAsShipped) {
    struct Case {
        RecordingType kind;
        const char* file;
        std::size_t bytes;
        // Counts '\n' characters. It equals the number of lines because each text must also end in
        // ".\n".
        long lines;
    };
    const Case cases[] = {
        {RecordingType::Meeting, "meeting.md", 479, 15},
        {RecordingType::Brainstorm, "brainstorm.md", 393, 12},
        {RecordingType::Prompt, "prompt.md", 414, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(file_name(c.kind), c.file);
        const std::string_view text = builtin(c.kind);
        EXPECT_EQ(text.size(), c.bytes);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.lines);
        EXPECT_TRUE(text.ends_with(".\n"));
    }
}

fs::path project_layer(const fs::path& root) { return root / "Inbox" / ".templates"; }
fs::path root_layer(const fs::path& root) { return root / ".templates"; }

// Creates missing parents too, so a row can fill the project layer without making `Inbox` first.
// The default name suits the table, which reads the meeting template.
void put(const fs::path& folder, std::string_view content, std::string_view name = "meeting.md") {
    fs::create_directories(folder);
    test::write_file(folder / name, content);
}

// Reads the meeting template of the project Inbox through every layer.
TEST(ReadTemplate, LayerTable) {
    struct Case {
        const char* name;
        // `std::function` rather than a function pointer because the two size rows capture `full`.
        std::function<void(const fs::path& root)> setup;
        std::string expected;  // the text, or the Template error's message
        bool is_error;
    };
    // The limit is inclusive: these 65536 bytes are accepted, and the row that appends one "x" for
    // 65537 is refused.
    const std::string full(64 * 1024, 'x');
    const Case cases[] = {
        {"built-in when no layer has a file", [](const fs::path&) {}, std::string(builtin(RecordingType::Meeting)),
         false},
        {"project without a folder uses the root layer", [](const fs::path& r) { put(root_layer(r), "root text"); },
         "root text", false},
        {"project layer before root layer",
         [](const fs::path& r) {
             put(root_layer(r), "root text");
             put(project_layer(r), "project text");
         },
         "project text", false},
        {"project layer with only another kind falls through",
         [](const fs::path& r) {
             put(root_layer(r), "root text");
             // The project folder exists but holds no `meeting.md`. Falling through is decided for
             // each file, not for the folder as a whole.
             put(project_layer(r), "a prompt", "prompt.md");
         },
         "root text", false},
        {"leading blank lines kept", [](const fs::path& r) { put(project_layer(r), "\n\n  Summarise.\n\n"); },
         "\n\n  Summarise.\n\n", false},
        {"exactly 64 KiB", [&full](const fs::path& r) { put(root_layer(r), full); }, full, false},
        {"one byte over 64 KiB", [&full](const fs::path& r) { put(root_layer(r), full + "x"); },
         "Template .templates/meeting.md: is larger than 64 KiB", true},
        {"blank project file does not fall through",
         [](const fs::path& r) {
             put(root_layer(r), "root text");
             // The root layer holds a good text here, so returning "root text" would hide the
             // user's broken project file instead of reporting it.
             put(project_layer(r), "\n \t\r\n\n");
         },
         "Template Inbox/.templates/meeting.md: is empty", true},
        {"empty file", [](const fs::path& r) { put(root_layer(r), ""); }, "Template .templates/meeting.md: is empty",
         true},
        {"only Unicode white space", [](const fs::path& r) { put(root_layer(r), "\u3000\u00a0\n"); },
         "Template .templates/meeting.md: is empty", true},
        {"not UTF-8", [](const fs::path& r) { put(project_layer(r), "caf\xe9\n"); },
         "Template Inbox/.templates/meeting.md: is not UTF-8", true},
        {"file is a symbolic link",
         [](const fs::path& r) {
             // The link's target is a readable, valid text, so the link alone is the reason for
             // the refusal.
             put(r, "elsewhere", "real.md");
             fs::create_directories(project_layer(r));
             fs::create_symlink(r / "real.md", project_layer(r) / "meeting.md");
         },
         "Template Inbox/.templates/meeting.md: is a symbolic link", true},
        {"file is a folder", [](const fs::path& r) { fs::create_directories(root_layer(r) / "meeting.md"); },
         "Template .templates/meeting.md: is not a file", true},
        {"file is a named pipe",
         [](const fs::path& r) {
             fs::create_directories(root_layer(r));
             // Opening a pipe for reading normally blocks until a writer comes, so a reader that
             // opened it like a regular file would hang here. A failed ASSERT leaves only this
             // lambda, not the test.
             ASSERT_EQ(::mkfifo((root_layer(r) / "meeting.md").c_str(), 0600), 0);
         },
         "Template .templates/meeting.md: is not a file", true},
        {"project folder is a symbolic link",
         [](const fs::path& r) {
             // The folder behind the link has a usable `meeting.md`; the expected error shows that
             // a linked layer is refused even so.
             put(r / "shared", "linked text");
             fs::create_directories(r / "Inbox");
             fs::create_directory_symlink(r / "shared", project_layer(r));
         },
         "Template folder is a symbolic link", true},
        {"root folder is a file", [](const fs::path& r) { test::write_file(root_layer(r), "not a folder"); },
         "Template folder is not a folder", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        c.setup(dir.path());
        auto text = read(dir.path(), "Inbox", RecordingType::Meeting);
        if (c.is_error) {
            ASSERT_FALSE(text.has_value());
            EXPECT_EQ(text.error().kind(), AppError::Kind::Template);
            EXPECT_EQ(text.error().code(), "template_invalid");
            // Compares the whole message: file errors name the layer relative to the root, such as
            // `Inbox/.templates/meeting.md`, while errors about the folder itself carry no path.
            EXPECT_EQ(text.error().message(), c.expected);
        } else {
            ASSERT_TRUE(text.has_value()) << text.error().display();
            EXPECT_EQ(*text, c.expected);
        }
    }
}

TEST(ReadTemplate, EachKindReadsItsOwnFile) {
    test::TempDir dir;
    put(root_layer(dir.path()), "meeting text", "meeting.md");
    put(root_layer(dir.path()), "brainstorm text", "brainstorm.md");
    put(project_layer(dir.path()), "prompt text", "prompt.md");
    EXPECT_EQ(read(dir.path(), "Inbox", RecordingType::Meeting).value(), "meeting text");
    EXPECT_EQ(read(dir.path(), "Inbox", RecordingType::Brainstorm).value(), "brainstorm text");
    EXPECT_EQ(read(dir.path(), "Inbox", RecordingType::Prompt).value(), "prompt text");
}

TEST(ReadLayer, MissingFileIsNoneAndTooLargeMatchesInvalid) {
    test::TempDir dir;
    // Two levels of result: the outer one holds a value because a missing folder is no error, and
    // the inner one is empty because there is no text. This is what lets a caller go on to the
    // next layer.
    auto none = read_layer(dir / "missing", "missing", RecordingType::Prompt);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());

    put(dir.path(), std::string(64 * 1024 + 1, 'x'), "prompt.md");
    // The second argument is only the label for messages: the file is read from `dir`, yet the
    // error names `Work/.templates/prompt.md`.
    auto big = read_layer(dir.path(), "Work/.templates", RecordingType::Prompt);
    ASSERT_FALSE(big.has_value());
    EXPECT_EQ(big.error(), invalid("Work/.templates", RecordingType::Prompt));
    EXPECT_EQ(big.error().message(), "Template Work/.templates/prompt.md: is larger than 64 KiB");
}

}  // namespace
}  // namespace tolvarin::templates
