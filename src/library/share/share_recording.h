#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/files/folder.h"
#include "core/settings/recording_type.h"
#include "library/share/share_records.h"
#include "recording/screenshots/screenshot_records.h"

namespace tolvarin::share {

// Title of a recording that has none.
inline constexpr std::string_view kUntitled = "Untitled recording";
// Separates the parts of a description line.
inline constexpr std::string_view kDetailSeparator = " · ";

// One recording folder opened for sharing. Nothing here writes. Every file
// is read through the folder as it was opened, so a folder swapped for a link
// meanwhile makes a read fail instead of reading another folder.
struct Recording {
    std::filesystem::path path;            // root / project / folder
    std::string project;                   // as it is on disk
    std::string folder;
    std::optional<std::string> title;
    // The written document as the reading pane takes it, "summary.md" or
    // "prompt.md", when it existed at open.
    std::optional<std::string> output;
    std::optional<RecordingType> kind;
    // The recording folder, opened once below the root without following a
    // link; shared with the contents gathered from it.
    std::shared_ptr<const atomic::Folder> opened;

    // Fails as locate_recording does; the written document, kind and title
    // come from pipeline.json, else from the documents that exist.
    static Result<Recording> open(const std::filesystem::path& root, std::string_view project,
                                  std::string_view folder);

    // A document of the folder, at most 4 MiB, never through a link or from
    // outside the folder. DocumentNotFound when missing; Io "invalid UTF-8",
    // or kDocumentLink for a link.
    Result<std::string> read_text(std::string_view name) const;
    // None when there is no transcript file.
    Result<std::optional<std::string>> transcript_text() const;
    // "Meeting · 5 Nov 2026 19:51 · 22:14"; the kind, that of
    // document_kind(), and the length only where they can be told.
    std::string detail() const;
    // The kind the shared document was written for: the written document's
    // own when it tells one, none for a summary kept beside a prompt kind
    // (a write-again that failed), else `kind`.
    std::optional<RecordingType> document_kind() const;
    // The package's file name without extension, its kind word that of
    // document_kind(), so a package never names a kind its document is not.
    std::string package_stem() const;
    // The title, or "Untitled recording".
    std::string display_title() const;
    // The length of audio.m4a from its movie header, when it has one.
    std::optional<std::uint64_t> audio_duration_ms() const;
    // The screenshots of screenshots.json whose image is a regular file of
    // the folder, each named by its path under `path`.
    std::vector<ScreenshotEntry> shots() const;
    SharePreview preview() const;
};

}  // namespace tolvarin::share
