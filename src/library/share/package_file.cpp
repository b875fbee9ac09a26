#include "library/share/package_file.h"

#include <cerrno>
#include <cstdio>
#include <random>

#include <fcntl.h>
#include <unistd.h>

#include "core/files/folder_writes.h"

namespace tolvarin::share {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBufferBytes = 8192;
// Far more packages of one name than anyone keeps in one folder.
constexpr int kMaxNumber = 10000;
constexpr int kCreateTries = 100;

std::string random_tag() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    char tag[17];
    std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(engine()));
    return tag;
}

// Moves `from` to `to` within the folder unless something exists at `to`,
// links included.
int rename_no_replace(const atomic::Folder& folder, const std::string& from, const std::string& to) {
    if (::renameat2(folder.fd(), from.c_str(), folder.fd(), to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // File systems without the no-replace rename still refuse a link over
    // an existing name.
    if (::linkat(folder.fd(), from.c_str(), folder.fd(), to.c_str(), 0) != 0) return errno;
    ::unlinkat(folder.fd(), from.c_str(), 0);
    return 0;
}

}  // namespace

fs::path numbered(const fs::path& target, int n) {
    return target.parent_path() / (target.stem().string() + " " + std::to_string(n) + target.extension().string());
}

PackageFile::PackageFile(atomic::Folder folder, UniqueFd fd, fs::path path,
                         std::optional<atomic::UnfinishedFiles::Entry> listed)
    : folder_(std::move(folder)), fd_(std::move(fd)), path_(std::move(path)), listed_(std::move(listed)) {
    buffer_.reserve(kBufferBytes);
}

PackageFile::PackageFile(PackageFile&& other) noexcept
    : folder_(std::move(other.folder_)), fd_(std::move(other.fd_)), path_(std::move(other.path_)),
      buffer_(std::move(other.buffer_)), placed_(std::exchange(other.placed_, true)),
      listed_(std::move(other.listed_)) {
    other.listed_.reset();
}

PackageFile::~PackageFile() {
    if (!placed_ && !path_.empty()) ::unlinkat(folder_.fd(), path_.filename().c_str(), 0);
}

Result<PackageFile> PackageFile::create_for(const fs::path& target, atomic::UnfinishedFiles* unfinished) {
    atomic::Folder folder =
        TRY(atomic::Folder::open_below(target.parent_path().empty() ? fs::path(".") : target.parent_path(), {}));
    for (int i = 0; i < kCreateTries; ++i) {
        // Hidden, and ending in ".part" so file managers show it as unfinished.
        const std::string name = "." + target.filename().string() + "." + random_tag() + ".part";
        UniqueFd fd(::openat(folder.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (fd) {
            fs::path path = folder.path() / name;
            // Listed once it is ours: a file of that name that someone else
            // made is never removed for us.
            std::optional<atomic::UnfinishedFiles::Entry> listed;
            if (unfinished) listed.emplace(unfinished->add(path));
            return PackageFile(std::move(folder), std::move(fd), std::move(path), std::move(listed));
        }
        if (errno != EEXIST) return fail(AppError::from_errno(errno));
    }
    return fail(AppError::from_errno(EEXIST));
}

Result<void> PackageFile::write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kBufferBytes) TRY(flush());
    if (bytes.size() >= kBufferBytes) {
        buffer_.assign(bytes);
        return flush();
    }
    buffer_ += bytes;
    return {};
}

Result<void> PackageFile::flush() {
    std::string_view rest = buffer_;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd_.get(), rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(AppError::from_errno(errno));
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    buffer_.clear();
    return {};
}

Result<std::uint64_t> PackageFile::seek(std::int64_t offset, int whence) {
    TRY(flush());
    const off_t at = ::lseek(fd_.get(), offset, whence);
    if (at < 0) return fail(AppError::from_errno(errno));
    return static_cast<std::uint64_t>(at);
}

Result<void> PackageFile::finish() {
    TRY(flush());
    if (::fsync(fd_.get()) != 0) return fail(AppError::from_errno(errno));
    return {};
}

Result<void> PackageFile::replace(const fs::path& target) {
    TRY(finish());
    if (auto renamed = atomic::rename_at(folder_, path_.filename().native(), target.filename().native()); !renamed) {
        return fail(AppError::from_errno(renamed.error()));
    }
    mark_placed();
    // Synced already: a late close error cannot lose what is in place.
    (void)fd_.close();
    return {};
}

void PackageFile::mark_placed() {
    placed_ = true;
    // Its name is the package's now: an end that cuts the program short
    // must not remove it.
    listed_.reset();
}

Result<fs::path> PackageFile::claim_free(const fs::path& target) {
    TRY(finish());
    for (int n = 1; n <= kMaxNumber; ++n) {
        fs::path candidate = n == 1 ? target : numbered(target, n);
        const int err = rename_no_replace(folder_, path_.filename().native(), candidate.filename().native());
        if (err == EEXIST) continue;
        if (err != 0) return fail(AppError::from_errno(err));
        mark_placed();
        (void)fd_.close();
        return candidate;
    }
    return fail(AppError::from_errno(EEXIST));
}

}  // namespace tolvarin::share
