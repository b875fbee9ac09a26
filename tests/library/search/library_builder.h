/*
 * Lays out a library on disk for search tests: recording() makes a project/folder directory, and
 * the static helpers write documents into the path it returned. They keep no state of their own,
 * so archive() can also mark a whole project directory.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/pipeline_state/pipeline_state.h"
#include "core/settings/recording_type.h"
#include "support/temp_dir.h"

namespace tolvarin::search::test {

// Recording folders with their documents in a temporary library root.
class LibraryBuilder {
public:
    // Only a path until recording() first creates the directories, so a test can put a plain file
    // there instead.
    const std::filesystem::path& root() const { return root_; }

    // Creates root/project/folder and answers its path.
    std::filesystem::path recording(std::string_view project, std::string_view folder) {
        const std::filesystem::path dir = root_ / project / folder;
        std::filesystem::create_directories(dir);
        return dir;
    }

    // Writes a whole new pipeline.json; fields not set here keep PipelineState's defaults.
    static void kind(const std::filesystem::path& dir, RecordingType kind) {
        PipelineState state;
        state.kind = kind;
        state.updated_at = "2024-01-31T09:05:00";
        tolvarin::test::write_file(dir / "pipeline.json", pipeline_state::encode(state));
    }

    static void file(const std::filesystem::path& dir, std::string_view name, std::string_view content) {
        tolvarin::test::write_file(dir / name, content);
    }

    // The title goes into the JSON unescaped, so it must hold no quote or backslash.
    static void import_title(const std::filesystem::path& dir, std::string_view title) {
        file(dir, "import.json",
             std::string(R"({"source":"file","original":"a.m4a","title":")") + std::string(title) +
                 R"(","recordedAt":"2024-01-31T09:05","importedAt":"2024-01-31T10:00:00"})");
    }

    static void archive(const std::filesystem::path& dir) { file(dir, "archive.json", "{}"); }

private:
    // Declared before root_, whose initializer reads it.
    tolvarin::test::TempDir dir_;
    std::filesystem::path root_ = dir_ / "Library";
};

}  // namespace tolvarin::search::test
