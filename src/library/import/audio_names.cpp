/*
 * Decides by name alone, without touching the disk, whether a path counts as importable audio.
 * Both checks work on the last component of the path. audio_ext looks at the extension only, while
 * is_audio_name first turns away hidden, lock-file and non-UTF-8 names and then asks audio_ext.
 */
#include "library/import/audio_names.h"

#include <algorithm>

#include "core/text/unicode.h"

namespace tolvarin::import {
namespace {

// The last component of the path, trailing separators ignored; nothing for
// a path that ends in no name ("/", "..").
std::optional<std::string_view> last_component(const std::filesystem::path& path) {
    // The view points into the path's own storage, so the result must not outlive the path.
    std::string_view s = path.native();
    while (s.size() > 1 && s.ends_with('/')) s.remove_suffix(1);
    const std::size_t slash = s.rfind('/');
    if (slash != std::string_view::npos) s.remove_prefix(slash + 1);
    if (s.empty() || s == "." || s == "..") return std::nullopt;
    return s;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

std::optional<std::string> audio_ext(const std::filesystem::path& path) {
    const std::optional<std::string_view> name = last_component(path);
    if (!name) return std::nullopt;
    // "take.1.MP3" is cut after its second dot and gives "mp3"; "take." leaves an empty extension,
    // which the list does not hold.
    const std::size_t dot = name->rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string_view ext = name->substr(dot + 1);
    if (!text::is_valid_utf8(ext)) return std::nullopt;
    std::string lower = ascii_lower(ext);
    if (std::ranges::find(kAudioExtensions, lower) == kAudioExtensions.end()) return std::nullopt;
    return lower;
}

bool is_audio_name(const std::filesystem::path& path) {
    const std::optional<std::string_view> name = last_component(path);
    if (!name || !text::is_valid_utf8(*name)) return false;
    if (name->starts_with('.') || name->starts_with("~$")) return false;
    return audio_ext(path).has_value();
}

}  // namespace tolvarin::import
