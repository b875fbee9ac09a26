#include "core/storage/recording_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

#include "core/files/atomic.h"
#include "core/storage/library_root.h"
#include "core/storage/project_names.h"

namespace tolvarin::storage {

namespace {

constexpr std::size_t kStampBytes = 13;

bool all_digits(std::string_view s) {
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

std::string folder_name(const LocalDateTime& t) { return format_local(t, "%Y%m%d-%H%M"); }

Result<ClaimedFolder> claim_recording_dir_at(const std::filesystem::path& root, std::string_view project,
                                             const LocalDateTime& t) {
    TRY(validate_project_name(project));
    if (t.year < kEarliestFolderYear || t.year > kLatestFolderYear) {
        return fail(AppError::io(std::string(kYearOutOfRange)));
    }
    TRY(require_root(root));
    atomic::Folder library = TRY(atomic::Folder::open_below(root, {}));
    const std::string project_name(project);
    // A link under the name counts as there, and the open refuses it.
    const bool project_created = ::mkdirat(library.fd(), project_name.c_str(), 0777) == 0;
    if (!project_created && errno != EEXIST) return fail(AppError::from_errno(errno));
    auto project_dir = atomic::Folder::open_below(library, {project});
    if (!project_dir) {
        // Following the link would put recordings wherever it points.
        if (project_dir.error() == AppError::io(std::string(atomic::kSymlink))) {
            return fail(AppError::io("Project folder is a symbolic link"));
        }
        // A file under the name: the folder could not be made.
        if (project_dir.error() == AppError::from_errno(ENOTDIR)) return fail(AppError::from_errno(EEXIST));
        return fail(project_dir.error());
    }

    const std::string base = folder_name(t);
    for (int sequence = 1; sequence <= kMaxRecordingsPerMinute; ++sequence) {
        const std::string name = sequence == 1 ? base : base + "-" + std::to_string(sequence);
        if (::mkdirat(project_dir->fd(), name.c_str(), 0777) == 0) {
            atomic::Folder folder = TRY(atomic::Folder::open_below(*project_dir, {name}));
            return ClaimedFolder{.path = root / project_name / name,
                                 .project_created = project_created,
                                 .library = std::move(library),
                                 .project = *std::move(project_dir),
                                 .folder = std::move(folder)};
        }
        if (errno != EEXIST) return fail(AppError::from_errno(errno));
    }
    return fail(AppError::io("Too many recordings in the same minute"));
}

void remove_if_empty(const ClaimedFolder& claimed) {
    // Removing a folder refuses one with anything in it, which is the check
    // itself, and a link.
    if (::unlinkat(claimed.project.fd(), claimed.path.filename().c_str(), AT_REMOVEDIR) != 0) return;
    if (!claimed.project_created) return;
    // By its name in the opened root: a link put in its place is not a
    // folder to remove, and nothing is followed.
    ::unlinkat(claimed.library.fd(), claimed.path.parent_path().filename().c_str(), AT_REMOVEDIR);
}

std::optional<FolderKey> parse_folder(std::string_view name) {
    if (name.size() < kStampBytes) return std::nullopt;
    if (!all_digits(name.substr(0, 8)) || name[8] != '-' || !all_digits(name.substr(9, 4))) return std::nullopt;
    FolderKey key{std::string(name.substr(0, kStampBytes)), 1};
    if (name.size() == kStampBytes) return key;

    const std::string_view rest = name.substr(kStampBytes);
    if (rest.size() < 2 || rest[0] != '-') return std::nullopt;
    const std::string_view digits = rest.substr(1);
    if (!all_digits(digits)) return std::nullopt;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), key.sequence);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return key;
}

bool is_file(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace tolvarin::storage
