/*
 * Reads one document of a recording for display, with the path held to that recording's folder.
 * read_document checks the root, project and folder names first, then that both directories are
 * real, and then lets resolve_file choose the file name. The bytes are read under a size cap and
 * below the canonical folder, and must be valid UTF-8. document_error turns read failures into the
 * errors the caller gets.
 */
#include "library/documents/read_document.h"

#include <system_error>

#include "core/error/io_kind.h"
#include "core/files/atomic.h"
#include "core/files/folder.h"
#include "core/files/read_caps.h"
#include "core/pipeline_state/pipeline_state.h"
#include "core/storage/project_names.h"
#include "core/storage/recording_folders.h"
#include "core/text/unicode.h"
#include "library/documents/written_document.h"
#include "pipeline/job/recording_files.h"

namespace tolvarin::documents {
namespace {

namespace fs = std::filesystem;
using Kind = AppError::Kind;

constexpr std::string_view kInvalidRootMessage = "The root folder must be an absolute path";
// The subject whose DocumentNotFound message says no output exists yet.
constexpr std::string_view kOutputSubject = "output";
constexpr std::string_view kInvalidUtf8 = "invalid UTF-8";

}  // namespace

AppError document_error(AppError error, std::string_view file) {
    if (error.kind() != Kind::Io) return error;
    // Io errors are told apart by their text, so these comparisons must keep matching the strings
    // that the file layer puts there.
    if (error.text() == io_kind_name(IoKind::NotFound)) return AppError(Kind::DocumentNotFound, std::string(file));
    if (error.text() == atomic::kSymlink) return AppError::io(std::string(kDocumentLink));
    return error;
}

Result<std::string> resolve_file(const fs::path& recording_dir, DocKind kind) {
    if (kind == DocKind::Transcript) return std::string(pipeline::kTranscriptFile);
    const std::optional<PipelineState> state = pipeline_state::read_state(recording_dir);
    if (!state) return fail(AppError(Kind::DocumentNotFound, std::string(kOutputSubject)));
    // Before anything is written, the kind's document is the one reported missing.
    return written_document(recording_dir, state->kind, state->output)
        .value_or(std::string(pipeline::output_name(state->kind)));
}

Result<RecordingDoc> read_document(const fs::path& root, std::string_view project, std::string_view folder,
                                   DocKind kind) {
    if (!root.is_absolute()) return fail(AppError(Kind::InvalidRoot, std::string(kInvalidRootMessage)));
    TRY(storage::validate_project_name(project));
    if (!storage::parse_folder(folder)) return fail(AppError(Kind::RecordingNotFound));

    const fs::path project_dir = root / project;
    const fs::path recording_dir = project_dir / folder;
    // Comes before resolve_file, which already reads the pipeline state from this folder.
    if (!atomic::Folder::is_real(project_dir) || !atomic::Folder::is_real(recording_dir)) return fail(AppError(Kind::RecordingNotFound));

    std::string file = TRY(resolve_file(recording_dir, kind));

    std::error_code ec;
    const fs::path canonical_root = fs::canonical(root, ec);
    if (ec) return fail(AppError(Kind::RecordingNotFound));
    // Links are resolved in the root alone; project and folder are appended as named. With a root
    // /data/notes that links to /mnt/notes, the read is held to /mnt/notes/project/folder.
    const fs::path allowed = canonical_root / project / folder;

    const fs::path path = recording_dir / file;
    auto bytes = atomic::read_regular_under(path, atomic::kDocumentCap, allowed);
    if (!bytes) return fail(document_error(std::move(bytes).error(), file));
    // Titles replace bad sequences, but here the document is refused rather than returned altered.
    if (!text::is_valid_utf8(*bytes)) return fail(AppError::io(std::string(kInvalidUtf8)));
    return RecordingDoc{std::move(file), path, std::move(*bytes)};
}

}  // namespace tolvarin::documents
