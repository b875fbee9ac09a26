/*
 * Looks up the shipped notices and either returns their text or copies them to a chosen place.
 * dirs gives the search list, find picks the first regular file in it, and read_whole loads that
 * file into memory for both callers. A missing file is an empty success in read_licenses but a
 * failure in copy_sbom. Nothing is cached, so each call searches and reads again.
 */
#include "core/notices/notice_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/error/io_kind.h"
#include "core/files/folder.h"
#include "core/files/unique_fd.h"
#include "core/text/unicode.h"

namespace tolvarin::notices {
namespace {

namespace fs = std::filesystem;

Result<std::string> read_whole(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return fail(AppError::from_errno(errno));
    std::string out;
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            // A signal that interrupts the read before data arrives is no failure; the read is
            // tried again.
            if (errno == EINTR) continue;
            return fail(AppError::from_errno(errno));
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace

std::vector<fs::path> dirs(const std::optional<fs::path>& resource_dir) {
    if (!resource_dir) return {};
    return {*resource_dir / kFolderName};
}

std::optional<fs::path> find(const std::vector<fs::path>& dirs, std::string_view name) {
    for (const fs::path& dir : dirs) {
        fs::path candidate = dir / name;
        std::error_code ec;
        // This overload of status reports errors through ec instead of throwing, so a folder that
        // cannot be searched is passed over and the next one tried.
        if (fs::is_regular_file(fs::status(candidate, ec)) && !ec) return candidate;
    }
    return std::nullopt;
}

Result<std::optional<std::string>> read_licenses(const std::vector<fs::path>& dirs) {
    const std::optional<fs::path> path = find(dirs, kLicensesFile);
    if (!path) return std::optional<std::string>();
    std::string text = TRY(read_whole(*path));
    if (!text::is_valid_utf8(text)) return fail(AppError::io(IoKind::InvalidData));
    return std::optional<std::string>(std::move(text));
}

Result<void> copy_sbom(const std::vector<fs::path>& dirs, const fs::path& destination) {
    const std::optional<fs::path> path = find(dirs, kSbomFile);
    if (!path) return fail(AppError::io(std::string(kNoSbom)));
    // Read in full before the destination is touched, so a failed read leaves a file already there
    // as it was.
    const std::string bytes = TRY(read_whole(*path));
    // The chosen folder as the user's system finds it; the name in it is
    // replaced whole, and a link someone left under it is replaced, not
    // followed into the file it points at.
    const fs::path parent = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
    auto folder = atomic::Folder::open_as_found(parent);
    if (!folder) return fail(AppError::from_errno(folder.error()));
    return atomic::write_atomic_at(*folder, destination.filename().native(), bytes, std::nullopt);
}

}  // namespace tolvarin::notices
