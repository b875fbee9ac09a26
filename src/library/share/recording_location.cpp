/*
 * Turns a root, a project name and a folder name into the path of an existing recording directory,
 * returning the first check's error that fails.
 */
#include "library/share/recording_location.h"

#include "core/files/folder.h"
#include "core/storage/projects.h"
#include "core/storage/recording_folders.h"
#include "library/documents/read_document.h"

namespace tolvarin::share {
namespace {

using Kind = AppError::Kind;

constexpr std::string_view kRootNotAbsolute = "The root folder must be an absolute path";

}  // namespace

Result<RecordingLocation> locate_recording(const std::filesystem::path& root, std::string_view project,
                                           std::string_view folder) {
    if (!root.is_absolute()) return fail(AppError(Kind::InvalidRoot, std::string(kRootNotAbsolute)));
    std::string resolved = TRY(storage::resolve_project(root, project));
    // The name must parse before it is joined: operator/ drops everything to its left when the
    // right side is an absolute path.
    if (!storage::parse_folder(folder)) return fail(AppError(Kind::RecordingNotFound));
    std::filesystem::path dir = root / resolved / folder;
    if (!atomic::Folder::is_real(dir)) return fail(AppError(Kind::RecordingNotFound));
    // dir was built from resolved above, so resolved can be moved from only now.
    return RecordingLocation{std::move(resolved), std::move(dir)};
}

}  // namespace tolvarin::share
