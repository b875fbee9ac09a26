/*
 * Builds the Markdown that places screenshots in a recording's text, and recognises texts that
 * hold nothing else. link renders one entry and links_block joins several with blank lines; the
 * functions that add links all go through these two, so the link form is the same everywhere.
 * with_links appends every entry, interleave places entries by time, and ensure_links adds just
 * those the text lacks.
 */
#include "recording/screenshots/screenshot_links.h"

#include <vector>

#include "core/text/unicode.h"
#include "recording/screenshots/shot_names.h"

namespace tolvarin::screenshots {
namespace {

// The text without trailing White_Space characters.
std::string_view trim_end(std::string_view s) {
    // The end moves past each character that is not white space; bytes that do not decode count as
    // text and are kept.
    std::size_t end = 0;
    std::size_t offset = 0;
    while (offset < s.size()) {
        std::optional<char32_t> c = text::next_code_point(s, offset);
        if (!c || !text::is_white_space(*c)) end = offset;
    }
    return s.substr(0, end);
}

std::string escape_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        // These characters would end or break the <...> target. The percent sign is escaped too,
        // so that decoding gives the path back: "a<b%" becomes "a%3Cb%25".
        switch (c) {
            case '%': out += "%25"; break;
            case '<': out += "%3C"; break;
            case '>': out += "%3E"; break;
            case '\n': out += "%0A"; break;
            case '\r': out += "%0D"; break;
            default: out += c;
        }
    }
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// Accepts a bare screenshot name or an image link whose alt text is one; the link's target is not
// checked.
bool is_shot_line(std::string_view line) {
    if (valid_name(line)) return true;
    if (!line.starts_with("![") || !line.ends_with(")")) return false;
    const std::size_t close = line.find("](", 2);
    if (close == std::string_view::npos) return false;
    return valid_name(line.substr(2, close - 2));
}

}  // namespace

std::string link(const ScreenshotEntry& entry, ScreenshotLinks links) {
    if (links == ScreenshotLinks::Name) return "![" + entry.file + "](" + entry.file + ")";
    return "![" + entry.file + "](<" + escape_path(text::lossy_utf8(entry.path.native())) + ">)";
}

std::string links_block(std::span<const ScreenshotEntry> entries, ScreenshotLinks links) {
    std::vector<std::string> parts;
    for (const ScreenshotEntry& e : entries) parts.push_back(link(e, links));
    return join(parts, "\n\n");
}

std::string with_links(std::string_view text, std::span<const ScreenshotEntry> entries, ScreenshotLinks links) {
    if (entries.empty()) return std::string(text);
    const std::string_view kept = trim_end(text);
    const std::string block = links_block(entries, links);
    // Blank text gives the block alone, without leading empty lines.
    if (kept.empty()) return block + "\n";
    return std::string(kept) + "\n\n" + block + "\n";
}

// Entries must be sorted by offset_ms, since `next` moves forward only. With segments at 0 and
// 5000 and entries at 3000, 5000 and 9000, the first text comes first, then the entries at 3000
// and 5000 as one block, the second text, and the last entry.
std::string interleave(std::span<const std::uint64_t> segment_starts_ms, std::span<const std::string> segment_texts,
                       std::span<const ScreenshotEntry> entries, ScreenshotLinks links) {
    std::vector<std::string> parts;
    std::size_t next = 0;
    // Starts or texts beyond the shorter list are ignored.
    const std::size_t pairs = std::min(segment_starts_ms.size(), segment_texts.size());
    for (std::size_t i = 0; i < pairs; ++i) {
        const std::size_t first = next;
        while (next < entries.size() && entries[next].offset_ms <= segment_starts_ms[i]) ++next;
        if (next > first) parts.push_back(links_block(entries.subspan(first, next - first), links));
        const std::string_view words = text::trim_white_space(segment_texts[i]);
        // A blank segment adds no part, but the entries due before it are already placed.
        if (!words.empty()) parts.emplace_back(words);
    }
    if (next < entries.size()) parts.push_back(links_block(entries.subspan(next), links));
    std::string out = join(parts, "\n\n");
    if (!entries.empty() && !out.empty()) out += "\n";
    return out;
}

// Empty or blank text counts as no speech; the first line that is neither blank nor a screenshot
// ends the scan.
bool no_speech(std::string_view text) {
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = text::trim_white_space(line);
        if (line.empty()) continue;
        if (!is_shot_line(line)) return false;
    }
    return true;
}

std::string no_speech_doc(std::span<const ScreenshotEntry> entries, ScreenshotLinks links) {
    std::string doc = "# No speech recorded\n\nThis recording has no speech to summarize.\n";
    if (!entries.empty()) doc += "\n## Screenshots\n\n" + links_block(entries, links) + "\n";
    return doc;
}

std::string ensure_links(std::string_view text, std::span<const ScreenshotEntry> entries, ScreenshotLinks links) {
    std::vector<ScreenshotEntry> missing;
    for (const ScreenshotEntry& e : entries) {
        // Matches the alt text up to the bracket, so a link in either style counts as present
        // whatever its target. Links added here match too, so a second call changes nothing.
        if (text.find("![" + e.file + "](") == std::string_view::npos) missing.push_back(e);
    }
    if (missing.empty()) return std::string(text);
    return std::string(trim_end(text)) + "\n\n## Screenshots\n\n" + links_block(missing, links) + "\n";
}

}  // namespace tolvarin::screenshots
