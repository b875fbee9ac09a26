#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error/result.h"
#include "core/files/folder.h"
#include "library/share/markdown_render.h"
#include "library/share/share_records.h"
#include "library/share/share_recording.h"
#include "recording/screenshots/screenshot_records.h"

namespace tolvarin::share {

inline constexpr std::string_view kNothingChosen = "Choose at least one part to share";

// What goes into one package, gathered from an opened recording.
struct Contents {
    std::string title;
    std::string meta;  // project · kind · date · duration
    // (file name, Markdown) in the order output document, transcript; the
    // screenshot references point only at the chosen screenshots.
    std::vector<std::pair<std::string, std::string>> documents;
    std::vector<ScreenshotEntry> screenshots;  // chosen, in the recording's order
    std::optional<std::filesystem::path> audio;  // zip only
    // The recording folder as it was opened: the screenshots and the audio
    // are read through it by their file names, so a folder swapped for a
    // link since makes the package fail instead of taking another folder's
    // files. Without it they are read by their paths.
    std::shared_ptr<const atomic::Folder> folder;

    // Io "Choose at least one part to share" when nothing would go in; the
    // errors of reading the documents pass on.
    static Result<Contents> collect(const Recording& recording, const ShareOptions& options);

    // One HTML text per document, then a closing screenshots section for the
    // chosen screenshots no document shows.
    std::vector<std::string> sections(const Images& images) const;
    // The page with the screenshots embedded: the whole html package.
    std::string standalone_page() const;
    // The page of a ZIP package, its images beside it.
    std::string zip_page() const;
    // summary.html, prompt.html, transcript.html, or index.html.
    std::string page_name() const;
    // A screenshot or the audio, opened for copying into a package: a
    // regular file, not through a link.
    Result<atomic::OpenFile> open_part(const std::filesystem::path& path) const;
};

}  // namespace tolvarin::share
