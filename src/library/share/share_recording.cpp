#include "library/share/share_recording.h"

#include <system_error>

#include "audio/mp4/mvhd.h"
#include "core/error/io_kind.h"
#include "core/files/atomic.h"
#include "core/pipeline_state/pipeline_state.h"
#include "core/storage/recording_folders.h"
#include "core/text/unicode.h"
#include "library/documents/entry_title.h"
#include "library/share/recording_location.h"
#include "library/share/share_names.h"
#include "recording/screenshots/screenshot_list.h"
#include "pipeline/job/recording_files.h"

namespace tolvarin::share {
namespace {

namespace fs = std::filesystem;
using Kind = AppError::Kind;

// Shared documents are read whole; this keeps a damaged file from taking
// the memory of a page.
constexpr std::uint64_t kTextCap = 4 * 1024 * 1024;
constexpr std::string_view kInvalidUtf8 = "invalid UTF-8";

std::string_view kind_label(RecordingType kind) {
    switch (kind) {
        case RecordingType::Meeting: return "Meeting";
        case RecordingType::Brainstorm: return "Brainstorm";
        case RecordingType::Prompt: return "Prompt";
    }
    return "";
}

// The size of a regular file of the folder, not through a link.
std::optional<ShareFile> share_file(const fs::path& dir, std::string_view name) {
    std::error_code ec;
    const fs::path path = dir / name;
    if (fs::symlink_status(path, ec).type() != fs::file_type::regular || ec) return std::nullopt;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    return ShareFile{std::string(name), size};
}

}  // namespace

Result<Recording> Recording::open(const fs::path& root, std::string_view project, std::string_view folder) {
    RecordingLocation where = TRY(locate_recording(root, project, folder));
    Recording r;
    r.path = std::move(where.path);
    r.project = std::move(where.project);
    r.folder = std::string(folder);

    const std::optional<PipelineState> state = pipeline_state::read_state(r.path);
    const auto exists = [&](std::string_view name) { return storage::is_file(r.path / name); };
    if (state) {
        r.kind = state->kind;
        const std::string_view candidate = pipeline::output_name(state->kind);
        if (exists(candidate)) r.output = std::string(candidate);
    } else if (exists(pipeline::kSummaryFile)) {
        r.output = std::string(pipeline::kSummaryFile);
    } else if (exists(pipeline::kPromptFile)) {
        r.output = std::string(pipeline::kPromptFile);
        r.kind = RecordingType::Prompt;
    }
    r.title = documents::entry_title(r.path, state);
    return r;
}

Result<std::string> Recording::read_text(std::string_view name) const {
    std::error_code ec;
    const fs::path canonical = fs::canonical(path, ec);
    if (ec) return fail(AppError(Kind::RecordingNotFound));
    auto bytes = atomic::read_regular_under(path / name, kTextCap, canonical);
    if (!bytes) {
        const AppError& e = bytes.error();
        if (e.kind() == Kind::Io && e.text() == io_kind_name(IoKind::NotFound)) {
            return fail(AppError(Kind::DocumentNotFound, std::string(name)));
        }
        return fail(std::move(bytes).error());
    }
    if (!text::is_valid_utf8(*bytes)) return fail(AppError::io(std::string(kInvalidUtf8)));
    return std::move(*bytes);
}

Result<std::optional<std::string>> Recording::transcript_text() const {
    if (!storage::is_file(path / pipeline::kTranscriptFile)) return std::optional<std::string>{};
    return TRY(read_text(pipeline::kTranscriptFile));
}

std::string Recording::detail() const {
    std::string line;
    if (kind) {
        line += kind_label(*kind);
        line += kDetailSeparator;
    }
    line += folder_date(folder);
    if (const auto header = audio::mp4::read_mvhd(path / pipeline::kAudioFile)) {
        line += kDetailSeparator;
        line += duration(header->duration_ms);
    }
    return line;
}

std::string Recording::display_title() const {
    return title && !title->empty() ? *title : std::string(kUntitled);
}

SharePreview Recording::preview() const {
    SharePreview p;
    p.title = display_title();
    p.kind = kind;
    p.detail = detail();
    p.name = package_name(project, folder, kind);
    if (output) p.output = share_file(path, *output);
    p.transcript = share_file(path, pipeline::kTranscriptFile);
    p.audio = share_file(path, pipeline::kAudioFile);
    for (const ScreenshotEntry& shot : screenshots::list(path)) {
        const std::optional<ShareFile> file = share_file(path, shot.file);
        if (!file) continue;
        p.shots.push_back(ShareShot{shot.file, shot.offset_ms, file->bytes, shot.path});
    }
    return p;
}

}  // namespace tolvarin::share
