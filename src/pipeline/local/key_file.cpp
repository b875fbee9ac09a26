#include "pipeline/local/key_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "core/files/unique_fd.h"

namespace tolvarin::pipeline::local {
namespace {

constexpr std::string_view kPrefix = ".writer-key-";
constexpr std::size_t kTagBytes = 4;

bool random_bytes(std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = getrandom(out + done, size - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> random_hex(std::size_t bytes) {
    std::array<std::uint8_t, 64> buffer{};
    if (bytes > buffer.size() || !random_bytes(buffer.data(), bytes)) return std::nullopt;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes * 2);
    for (std::size_t i = 0; i < bytes; ++i) {
        hex += kDigits[buffer[i] >> 4];
        hex += kDigits[buffer[i] & 0x0f];
    }
    return hex;
}

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(AppError::from_errno(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace

std::optional<std::string> make_key() { return random_hex(kKeyBytes); }

Result<KeyFile> KeyFile::create(const std::filesystem::path& folder, std::string_view key,
                                process::LiveChildren* children) {
    const std::optional<std::string> tag = random_hex(kTagBytes);
    if (!tag) return fail(AppError::from_errno(EIO));
    std::filesystem::path path = folder / (std::string(kPrefix) + std::to_string(getpid()) + "-" + *tag);
    // Exclusive: a file of the same name is someone else's and stays.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) return fail(AppError::from_errno(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        const int err = errno;
        // Made by this call an instant ago; the key must not stay behind.
        ::unlink(path.c_str());
        return fail(AppError::from_errno(err));
    }
    KeyFile file(path, st.st_dev, st.st_ino);
    if (children) file.held_.emplace(children->hold_file(std::move(path), st.st_dev, st.st_ino));
    TRY(write_all(fd.get(), key));
    if (const int err = fd.close()) return fail(AppError::from_errno(err));
    return file;
}

KeyFile::KeyFile(KeyFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), device_(other.device_), inode_(other.inode_),
      held_(std::move(other.held_)) {
    other.held_.reset();
}

KeyFile& KeyFile::operator=(KeyFile&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
        device_ = other.device_;
        inode_ = other.inode_;
        held_ = std::move(other.held_);
        other.held_.reset();
    }
    return *this;
}

KeyFile::~KeyFile() { remove(); }

void KeyFile::remove() {
    if (path_.empty()) return;
    process::remove_if_unchanged(path_, device_, inode_);
    path_.clear();
    held_.reset();
}

}  // namespace tolvarin::pipeline::local
