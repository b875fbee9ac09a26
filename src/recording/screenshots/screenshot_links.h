#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/settings/screenshot_prefs.h"
#include "recording/screenshots/screenshot_records.h"

// Markdown image links that put a recording's screenshots into its
// transcript and documents.
namespace tolvarin::screenshots {

// "![file](file)", or "![file](<path>)" with "%", "<", ">", line feed and
// carriage return in the path percent-escaped so the link stays one link.
std::string link(const ScreenshotEntry& entry, ScreenshotLinks links);

// The links in order, a blank line between two.
std::string links_block(std::span<const ScreenshotEntry> entries, ScreenshotLinks links);

// All links after the text (placement "end"). Without entries the text comes
// back unchanged.
std::string with_links(std::string_view text, std::span<const ScreenshotEntry> entries, ScreenshotLinks links);

// The transcript of segments with each screenshot's link before the first
// segment that starts at or after it (placement "inline"); those after the
// last segment's start come at the end. Entries must be in ascending offset
// order, as the side file keeps them.
std::string interleave(std::span<const std::uint64_t> segment_starts_ms, std::span<const std::string> segment_texts,
                       std::span<const ScreenshotEntry> entries, ScreenshotLinks links);

// True when the text holds nothing but screenshot names and links to them,
// so there is no speech to write a document from.
bool no_speech(std::string_view text);

// The document written for a recording without speech.
std::string no_speech_doc(std::span<const ScreenshotEntry> entries, ScreenshotLinks links);

// The text with a "## Screenshots" section for every screenshot it does not
// link yet; unchanged when it links them all.
std::string ensure_links(std::string_view text, std::span<const ScreenshotEntry> entries, ScreenshotLinks links);

}  // namespace tolvarin::screenshots
