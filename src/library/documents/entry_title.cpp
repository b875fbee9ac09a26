/*
 * Finds a short title for a recording by trying its written document, then the import title, then
 * the transcript, and taking the first that yields text. The path-based readers load a bounded
 * prefix and pass it on to first_line_title, which cleans line after line until one still holds
 * text. The overload with TitleReaders makes the choice itself, so a caller can supply titles it
 * already has; the other overload passes in the readers that go to disk.
 */
#include "library/documents/entry_title.h"

#include "core/files/atomic.h"
#include "core/files/read_caps.h"
#include "core/text/unicode.h"
#include "library/documents/written_document.h"
#include "library/import/import_info.h"
#include "pipeline/job/recording_files.h"

namespace tolvarin::documents {
namespace {

namespace fs = std::filesystem;

// The transcript's own heading, which is never its title.
constexpr std::string_view kTranscriptHeading = "# Transcript";
constexpr std::string_view kEllipsis = "\u2026";

bool is_mark(char32_t c) { return c == U'#' || c == U'*' || c == U'-' || c == U'>'; }

// The line without its leading run of white space and Markdown marks.
std::string_view strip_marks(std::string_view line) {
    std::size_t offset = 0;
    while (offset < line.size()) {
        std::size_t next = offset;
        // The call moves next ahead; offset follows once the character proves to be a mark or
        // white space, so the first real character stays in the line.
        const std::optional<char32_t> c = text::next_code_point(line, next);
        if (!c || !(is_mark(*c) || text::is_white_space(*c))) break;
        offset = next;
    }
    return line.substr(offset);
}

std::string remove_bold(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        // Pairs are taken from left to right and a single star stays: "a***b" becomes "a*b".
        if (s.substr(i, 2) == "**") {
            i += 2;
            continue;
        }
        out.push_back(s[i++]);
    }
    return out;
}

// At most kMaxTitleChars characters; a longer text is cut, loses the white
// space at the cut and gets an ellipsis.
std::string limit_length(std::string_view s) {
    std::size_t offset = 0;
    std::size_t chars = 0;
    // Counts code points, not bytes, so the cut falls between characters. A text of exactly 80
    // reaches its end here and is returned whole; one of 81 keeps its first 80, trimmed, plus the
    // ellipsis.
    while (offset < s.size() && chars < kMaxTitleChars) {
        text::next_code_point(s, offset);
        ++chars;
    }
    if (offset >= s.size()) return std::string(s);
    std::string out(text::trim_white_space(s.substr(0, offset)));
    out += kEllipsis;
    return out;
}

}  // namespace

std::optional<std::string> document_prefix_title(std::string_view prefix) { return first_line_title(prefix); }

std::optional<std::string> transcript_prefix_title(std::string_view prefix) {
    // What is left starts with the rest of the heading's line; when that is blank,
    // first_line_title skips it, so "# Transcript" followed by a line "Hello" gives "Hello".
    if (prefix.starts_with(kTranscriptHeading)) prefix.remove_prefix(kTranscriptHeading.size());
    return first_line_title(prefix);
}

std::optional<std::string> document_title(const fs::path& path) {
    const std::optional<std::string> prefix = read_text_prefix(path);
    if (!prefix) return std::nullopt;
    return document_prefix_title(*prefix);
}

std::optional<std::string> transcript_title(const fs::path& path) {
    const std::optional<std::string> prefix = read_text_prefix(path);
    if (!prefix) return std::nullopt;
    return transcript_prefix_title(*prefix);
}

std::optional<std::string> read_text_prefix(const fs::path& path) {
    auto bytes = atomic::read_prefix(path, atomic::kTitlePrefixBytes);
    if (!bytes) return std::nullopt;
    return text::lossy_utf8(*bytes);
}

std::optional<std::string> first_line_title(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);

        line = text::trim_white_space(line);
        if (line.empty()) continue;
        // For "## **Plan**" the leading marks go first, leaving "Plan**", and then the bold pair,
        // leaving "Plan". A line such as "---" ends up empty and the next one is tried.
        const std::string rest = remove_bold(strip_marks(line));
        const std::string_view title = text::trim_white_space(rest);
        if (title.empty()) continue;
        return limit_length(title);
    }
    return std::nullopt;
}

std::optional<std::string> entry_title(const fs::path& recording_dir, const std::optional<PipelineState>& state) {
    const std::optional<std::string> written =
        state ? written_document(recording_dir, state->kind, state->output) : std::nullopt;
    return entry_title(recording_dir, written, TitleReaders{.document = document_title, .transcript = transcript_title});
}

std::optional<std::string> entry_title(const fs::path& recording_dir, const std::optional<std::string>& written,
                                       const TitleReaders& readers) {
    // A written document without a usable line does not end the search.
    if (written) {
        if (auto title = readers.document(recording_dir / *written)) return title;
    }
    if (const std::optional<import::ImportInfo> info = import::read_info(recording_dir)) {
        // Returned as stored, neither trimmed nor cut to kMaxTitleChars.
        if (info->title && !text::trim_white_space(*info->title).empty()) return info->title;
    }
    return readers.transcript(recording_dir / pipeline::kTranscriptFile);
}

}  // namespace tolvarin::documents
