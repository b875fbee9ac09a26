#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Which file names count as importable audio.
namespace tolvarin::import {

// Compared after ASCII lower-casing. The first three are the M4A family,
// which may be copied into the library unchanged.
inline constexpr std::array<std::string_view, 12> kAudioExtensions{
    "m4a", "mp4", "m4b", "mp3", "wav", "aif", "caf", "ogg", "oga", "aiff", "aifc", "flac",
};

// The path's extension in ASCII lower case when it is an importable one: the
// part of the last component after its last ".". A name without a ".", or a
// hidden name with no other "." (such as ".m4a"), has none.
std::optional<std::string> audio_ext(const std::filesystem::path& path);

// For files found inside folders: the last component is UTF-8, starts with
// neither "." nor "~$" (office lock files), and has an importable extension.
bool is_audio_name(const std::filesystem::path& path);

}  // namespace tolvarin::import
