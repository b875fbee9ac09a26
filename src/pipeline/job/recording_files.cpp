/*
 * Works out where a recording's files are, opens its folder and reads back what an earlier run
 * left there. Plain paths come from the job alone, while the opened folder is what a run does its
 * reading and writing through. The link checks and the transcript reader return errors rather than
 * throw, so a run can stop at the first one.
 */
#include "pipeline/job/recording_files.h"

#include <optional>

#include <sys/stat.h>

#include "core/files/atomic.h"
#include "core/text/unicode.h"
#include "recording/screenshots/screenshot_list.h"

namespace tolvarin::pipeline {

RecordingPaths recording_paths(const PipelineJob& job) {
    RecordingPaths paths;
    paths.project = job.root / job.project;
    paths.folder = paths.project / job.folder;
    paths.audio = paths.folder / kAudioFile;
    paths.transcript = paths.folder / kTranscriptFile;
    return paths;
}

Result<atomic::Folder> open_recording(const PipelineJob& job) {
    return atomic::Folder::open_below(job.root, {job.project, job.folder});
}

std::string_view output_name(RecordingType kind) {
    return kind == RecordingType::Prompt ? kPromptFile : kSummaryFile;
}

Result<void> io_symlink(const std::filesystem::path& path) {
    struct stat st {};
    // lstat describes the link itself; stat would follow it, and S_ISLNK could never be true.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return fail(AppError::io(std::string(atomic::kSymlink)));
    return {};
}

Result<void> io_symlink_at(const atomic::Folder& folder, std::string_view name) {
    const std::optional<struct stat> st = atomic::stat_at(folder, name);
    if (st && S_ISLNK(st->st_mode)) return fail(AppError::io(std::string(atomic::kSymlink)));
    return {};
}

std::vector<ScreenshotEntry> screenshots_in(const atomic::Folder& folder) {
    std::vector<ScreenshotEntry> shots = screenshots::list(folder.via());
    for (ScreenshotEntry& shot : shots) shot.path = folder.path() / shot.file;
    return shots;
}

Result<std::string> read_existing_transcript(const std::filesystem::path& path) {
    auto bytes = atomic::read_regular_under(path, kTranscriptCap, std::nullopt);
    if (!bytes) {
        const AppError& e = bytes.error();
        // Kind and text must both match, as other Io errors share the kind. These two refusals
        // concern the transcript itself and become TranscriptInvalid; any other error passes
        // through unchanged.
        if (e.kind() == AppError::Kind::Io && e.text() == atomic::kNotRegular) {
            return fail(AppError(AppError::Kind::TranscriptInvalid, "not a regular file"));
        }
        if (e.kind() == AppError::Kind::Io && e.text() == atomic::kTooLarge) {
            return fail(AppError(AppError::Kind::TranscriptInvalid, "larger than 4 MiB"));
        }
        return fail(e);
    }
    if (!text::is_valid_utf8(*bytes)) return fail(AppError(AppError::Kind::TranscriptInvalid, "not UTF-8"));
    // make_transcript puts this heading in front of the body, so taking it off gives the writer
    // the same text as a fresh run.
    if (bytes->starts_with(kTranscriptHeading)) bytes->erase(0, kTranscriptHeading.size());
    return std::move(*bytes);
}

}  // namespace tolvarin::pipeline
