#include "pipeline/models/part_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/files/unique_fd.h"

namespace tolvarin::whisper_model {
namespace {

// Writeback starts after every this many bytes, so the disk writes while
// the rest arrives and the closing fsync waits only for the tail. Large
// enough that the file system can still lay the file out in long extents.
constexpr off_t kWritebackStep = 32 * 1024 * 1024;

std::error_code errno_code(int err) { return {err, std::generic_category()}; }

class PosixPartFile final : public PartFile {
public:
    explicit PosixPartFile(UniqueFd fd) : fd_(std::move(fd)) {}

    std::error_code write(std::span<const char> bytes) override {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno_code(errno);
            }
            if (n == 0) return errno_code(EIO);
            bytes = bytes.subspan(static_cast<std::size_t>(n));
            written_ += n;
        }
        if (written_ - synced_ >= kWritebackStep) {
            // Only starts the writing; errors show in the closing fsync,
            // and a file system without the call just writes back later.
            (void)::sync_file_range(fd_.get(), synced_, written_ - synced_, SYNC_FILE_RANGE_WRITE);
            synced_ = written_;
        }
        return {};
    }

    std::error_code finish() override {
        if (::fsync(fd_.get()) != 0) return errno_code(errno);
        if (int err = fd_.close(); err != 0) return errno_code(err);
        return {};
    }

private:
    UniqueFd fd_;
    off_t written_ = 0;
    off_t synced_ = 0;  // writeback started up to here
};

}  // namespace

std::expected<std::unique_ptr<PartFile>, std::error_code> create_part_file(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return std::unexpected(errno_code(errno));
    return std::make_unique<PosixPartFile>(std::move(fd));
}

}  // namespace tolvarin::whisper_model
