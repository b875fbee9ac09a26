#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/pipeline_state/pipeline_state.h"

// The short title of a recording that listings, search, sharing and the
// job-end notice show. Titles never fail: anything unreadable gives none.
namespace tolvarin::documents {

// A title is at most this many characters before its ellipsis.
inline constexpr std::size_t kMaxTitleChars = 80;

// The first title found: the first line of the written document the folder
// holds (written_document) when a pipeline state is given; else the
// non-blank title of import.json, as stored; else the first line of
// transcript.md after its "# Transcript" heading.
std::optional<std::string> entry_title(const std::filesystem::path& recording_dir,
                                       const std::optional<PipelineState>& state);

// The titles of a written document and of a transcript, by path.
struct TitleReaders {
    std::function<std::optional<std::string>(const std::filesystem::path&)> document;
    std::function<std::optional<std::string>(const std::filesystem::path&)> transcript;
};

// The same choice as entry_title, where `written` is the written document
// of a recording with a readable pipeline.json (none without one, or when
// it has none), asking `readers` for the documents' titles, each only when
// it is needed: search keeps them with its folded documents.
std::optional<std::string> entry_title(const std::filesystem::path& recording_dir,
                                       const std::optional<std::string>& written, const TitleReaders& readers);

// The title of a written document (its first line with text) and of a
// transcript (the same after its "# Transcript" heading), from the document's
// first bytes or read from its file.
std::optional<std::string> document_prefix_title(std::string_view prefix);
std::optional<std::string> transcript_prefix_title(std::string_view prefix);
std::optional<std::string> document_title(const std::filesystem::path& path);
std::optional<std::string> transcript_title(const std::filesystem::path& path);

// The first line that holds text once heading, quote and list marks at its
// start and every "**" are gone, cut to 80 characters plus "…" when longer.
std::optional<std::string> first_line_title(std::string_view text);

// The first 4,096 bytes of a regular file (not through a symbolic link) as
// UTF-8, bad sequences replaced by U+FFFD; nothing on any failure.
std::optional<std::string> read_text_prefix(const std::filesystem::path& path);

}  // namespace tolvarin::documents
