#include "library/share/share_recording.h"

#include <sys/stat.h>

#include <system_error>

#include "audio/mp4/mvhd.h"
#include "core/files/atomic.h"
#include "core/files/read_caps.h"
#include "core/pipeline_state/pipeline_state.h"
#include "core/storage/recording_folders.h"
#include "core/text/unicode.h"
#include "library/documents/entry_title.h"
#include "library/documents/read_document.h"
#include "library/documents/written_document.h"
#include "library/share/recording_location.h"
#include "library/share/share_names.h"
#include "recording/screenshots/screenshot_list.h"
#include "pipeline/job/recording_files.h"

namespace tolvarin::share {
namespace {

namespace fs = std::filesystem;
using Kind = AppError::Kind;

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
std::optional<ShareFile> share_file(const atomic::Folder& dir, std::string_view name) {
    const std::optional<struct stat> st = atomic::stat_at(dir, name);
    if (!st || !S_ISREG(st->st_mode)) return std::nullopt;
    return ShareFile{std::string(name), static_cast<std::uint64_t>(st->st_size)};
}

// A document as the dialog offers it: one that read_text would refuse for
// its size is marked, so it is never offered only to fail the package.
std::optional<ShareFile> share_document(const atomic::Folder& dir, std::string_view name) {
    std::optional<ShareFile> file = share_file(dir, name);
    if (file) file->too_large = file->bytes > atomic::kDocumentCap;
    return file;
}

}  // namespace

Result<Recording> Recording::open(const fs::path& root, std::string_view project, std::string_view folder) {
    RecordingLocation where = TRY(locate_recording(root, project, folder));
    // Opened once, each folder below the root without following a link:
    // from here on nothing of the recording is looked up by its path.
    auto opened = atomic::Folder::open_below(root, {where.project, folder});
    if (!opened) return fail(AppError(Kind::RecordingNotFound));
    Recording r;
    r.path = std::move(where.path);
    r.project = std::move(where.project);
    r.folder = std::string(folder);
    r.opened = std::make_shared<const atomic::Folder>(std::move(*opened));

    const fs::path files = r.opened->via();
    const std::optional<PipelineState> state = pipeline_state::read_state(files);
    const auto exists = [&](std::string_view name) { return atomic::is_regular_at(*r.opened, name); };
    // The document the reading pane shows: after a write-again that failed,
    // the one still there under the other kind's name.
    const std::optional<std::string> written = state ? documents::written_document(state->kind, state->output, exists)
                                                     : documents::written_document(std::nullopt, std::nullopt, exists);
    // A named document that is missing is shared as none.
    if (written && exists(*written)) r.output = written;
    if (state) {
        r.kind = state->kind;
    } else if (r.output == pipeline::kPromptFile) {
        r.kind = RecordingType::Prompt;
    }
    r.title = documents::entry_title(files, state);
    return r;
}

Result<std::string> Recording::read_text(std::string_view name) const {
    if (!opened) return fail(AppError(Kind::RecordingNotFound));
    // Shared documents are read whole; the cap keeps a damaged file from
    // taking the memory of a page.
    auto bytes = atomic::read_regular_at(*opened, name, atomic::kDocumentCap);
    if (!bytes) return fail(documents::document_error(std::move(bytes).error(), name));
    if (!text::is_valid_utf8(*bytes)) return fail(AppError::io(std::string(kInvalidUtf8)));
    return std::move(*bytes);
}

Result<std::optional<std::string>> Recording::transcript_text() const {
    if (!opened || !atomic::is_regular_at(*opened, pipeline::kTranscriptFile)) return std::optional<std::string>{};
    return TRY(read_text(pipeline::kTranscriptFile));
}

std::string Recording::detail() const {
    std::string line;
    // The kind of the document shared, as the package's name says it: a
    // summary kept after a failed write-again as a prompt is no prompt.
    if (const std::optional<RecordingType> shown = document_kind()) {
        line += kind_label(*shown);
        line += kDetailSeparator;
    }
    line += folder_date(folder);
    if (const std::optional<std::uint64_t> ms = audio_duration_ms()) {
        line += kDetailSeparator;
        line += duration(*ms);
    }
    return line;
}

std::optional<RecordingType> Recording::document_kind() const {
    if (output == pipeline::kPromptFile) return RecordingType::Prompt;
    // A summary is a meeting's or a brainstorm's; kept beside a prompt kind
    // it is the earlier one's, which no file tells any more.
    if (output == pipeline::kSummaryFile && kind == RecordingType::Prompt) return std::nullopt;
    return kind;
}

std::string Recording::package_stem() const { return package_name(project, folder, document_kind()); }

std::string Recording::display_title() const {
    return title && !title->empty() ? *title : std::string(kUntitled);
}

std::optional<std::uint64_t> Recording::audio_duration_ms() const {
    if (!opened) return std::nullopt;
    const auto audio = atomic::open_regular_at(*opened, pipeline::kAudioFile);
    if (!audio) return std::nullopt;
    const auto header = audio::mp4::read_mvhd_at(audio->fd.get(), static_cast<std::uint64_t>(audio->metadata.st_size));
    if (!header) return std::nullopt;
    return header->duration_ms;
}

std::vector<ScreenshotEntry> Recording::shots() const {
    if (!opened) return {};
    std::vector<ScreenshotEntry> shots = screenshots::list(opened->via());
    // Read through the open folder; named by the recording's own path.
    for (ScreenshotEntry& shot : shots) shot.path = path / shot.file;
    return shots;
}

SharePreview Recording::preview() const {
    SharePreview p;
    p.title = display_title();
    p.kind = kind;
    p.detail = detail();
    p.name = package_stem();
    if (!opened) return p;
    if (output) p.output = share_document(*opened, *output);
    p.transcript = share_document(*opened, pipeline::kTranscriptFile);
    p.audio = share_file(*opened, pipeline::kAudioFile);
    for (const ScreenshotEntry& shot : shots()) {
        const std::optional<ShareFile> file = share_file(*opened, shot.file);
        if (!file) continue;
        p.shots.push_back(ShareShot{shot.file, shot.offset_ms, file->bytes, shot.path});
    }
    return p;
}

}  // namespace tolvarin::share
