#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvarin::atomic {

// Size caps of the files we read whole. A file over its cap is refused
// ("too_large") rather than read in part, and a read never allocates more than
// cap + 1 bytes, so a damaged or hostile file cannot exhaust memory.
inline constexpr std::uint64_t kPipelineJsonCap = 1024 * 1024;       // pipeline.json
inline constexpr std::uint64_t kKeysJsonCap = 64 * 1024;             // keys.json
inline constexpr std::uint64_t kImportJsonCap = 64 * 1024;           // import.json
// Room for the longest values the settings allow (three paths, an 8 KiB
// bypass list), escaped, several times over.
inline constexpr std::uint64_t kSettingsJsonCap = 64 * 1024;         // settings.json
inline constexpr std::uint64_t kTemplateCap = 64 * 1024;             // a template file
inline constexpr std::uint64_t kDocumentCap = 4 * 1024 * 1024;       // transcripts and documents
inline constexpr std::uint64_t kAudioCap = 1024ull * 1024 * 1024;    // audio.m4a read whole

// How much of a document's start is read to find its title.
inline constexpr std::size_t kTitlePrefixBytes = 4096;

}  // namespace tolvarin::atomic
