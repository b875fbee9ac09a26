#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/files/folder.h"
#include "core/settings/recording_type.h"
#include "pipeline/job/pipeline_job.h"
#include "recording/screenshots/screenshot_records.h"

// The files of a recording folder that a pipeline run reads and writes.
namespace tolvarin::pipeline {

inline constexpr std::string_view kAudioFile = "audio.m4a";
inline constexpr std::string_view kTranscriptFile = "transcript.md";
inline constexpr std::string_view kSummaryFile = "summary.md";
inline constexpr std::string_view kPromptFile = "prompt.md";

// The heading line and the empty line that open every transcript.md.
inline constexpr std::string_view kTranscriptHeading = "# Transcript\n\n";

// A transcript is read whole before it goes to a writer; a larger file is
// refused rather than sent in part.
inline constexpr std::uint64_t kTranscriptCap = 4 * 1024 * 1024;

// Where a job's files are: root/project/folder and two files inside.
struct RecordingPaths {
    std::filesystem::path project;
    std::filesystem::path folder;
    std::filesystem::path audio;
    std::filesystem::path transcript;
};

RecordingPaths recording_paths(const PipelineJob& job);

// The job's recording folder, opened below the library root: a project or
// recording folder that is a symbolic link is refused (Io "symlink"). A run
// reads and writes its files only through it, so a folder swapped for a link
// while the run works (minutes) sends none of them outside the library.
Result<atomic::Folder> open_recording(const PipelineJob& job);

// "prompt.md" for a prompt recording, "summary.md" otherwise.
std::string_view output_name(RecordingType kind);

// Io "symlink" when the path itself is a symbolic link; nothing otherwise,
// also when it cannot be looked up (a missing file is another step's
// business).
Result<void> io_symlink(const std::filesystem::path& path);

// io_symlink for the file `name` of the opened folder.
Result<void> io_symlink_at(const atomic::Folder& folder, std::string_view name);

// The folder's screenshots (screenshots::list) read through the opened
// folder, each with its path by the folder's own path, which is what a
// document's links name.
std::vector<ScreenshotEntry> screenshots_in(const atomic::Folder& folder);

// The body of an existing transcript.md: a regular file of at most 4 MiB,
// not opened through a link, strict UTF-8, without its "# Transcript" heading
// and empty line when it starts with them.
Result<std::string> read_existing_transcript(const std::filesystem::path& path);

}  // namespace tolvarin::pipeline
