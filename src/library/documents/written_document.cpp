/*
 * Chooses which of the two document names a recording folder shows. The first overload decides
 * from the given name, the kind and a caller's test for files; the second supplies a test that
 * looks in the folder by path.
 */
#include "library/documents/written_document.h"

#include "core/storage/recording_folders.h"
#include "pipeline/job/recording_files.h"

namespace tolvarin::documents {

std::optional<std::string> written_document(const std::optional<RecordingType>& kind,
                                            const std::optional<std::string>& named, const IsDocument& is_document) {
    // Any other name would be joined to the folder as a path of its own.
    if (named && (*named == pipeline::kSummaryFile || *named == pipeline::kPromptFile)) return named;
    const std::string_view own = kind ? pipeline::output_name(*kind) : pipeline::kSummaryFile;
    const std::string_view other = own == pipeline::kSummaryFile ? pipeline::kPromptFile : pipeline::kSummaryFile;
    // A name other than the two known ones lands here as if none were given: for "notes.md" with
    // no kind, summary.md is tried first, then prompt.md.
    for (const std::string_view file : {own, other}) {
        if (is_document(file)) return std::string(file);
    }
    return std::nullopt;
}

std::optional<std::string> written_document(const std::filesystem::path& recording_dir,
                                            const std::optional<RecordingType>& kind,
                                            const std::optional<std::string>& named) {
    return written_document(kind, named,
                            [&](std::string_view name) { return storage::is_file(recording_dir / name); });
}

}  // namespace tolvarin::documents
