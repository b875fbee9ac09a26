/*
 * Makes the bearer key and keeps it on disk for a short while, in a file tied to one object. The
 * file's name carries the id of the process that made it, which a later sweep parses back to tell
 * leftovers from files still in use. A KeyFile remembers the device and inode it created, and
 * every path that gives the file up, be it destructor, move assignment or explicit call, goes
 * through remove().
 */
#include "pipeline/local/key_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <system_error>
#include <utility>

#include "core/files/folder.h"
#include "core/files/unique_fd.h"

namespace tolvarin::pipeline::local {
namespace {

constexpr std::string_view kPrefix = ".writer-key-";
constexpr std::size_t kTagBytes = 4;

bool random_bytes(std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // continues from what is already filled.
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

// The process id in a key file's name: ".writer-key-" and the decimal id,
// then "-" and the hex tag (an earlier version wrote the id alone).
std::optional<pid_t> key_file_process(std::string_view name) {
    if (!name.starts_with(kPrefix)) return std::nullopt;
    name.remove_prefix(kPrefix.size());
    const std::size_t dash = name.find('-');
    // Without a dash the count is npos and the id is the whole rest of the name.
    const std::string_view id = name.substr(0, dash);
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), pid);
    // The number must fill the whole field, so "12x" is refused. Zero and negative ids are refused
    // because kill would take them for process groups.
    if (ec != std::errc() || end != id.data() + id.size() || pid <= 0) return std::nullopt;
    if (dash != std::string_view::npos) {
        const std::string_view tag = name.substr(dash + 1);
        if (tag.empty() || tag.find_first_not_of("0123456789abcdef") != std::string_view::npos) return std::nullopt;
    }
    return pid;
}

// Signal 0 only tests for existence. A refusal such as EPERM means the process exists, so ESRCH
// alone counts as gone.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

std::optional<std::string> make_key() { return random_hex(kKeyBytes); }

void remove_stale_key_files(const std::filesystem::path& folder) {
    auto opened = atomic::Folder::open(folder);
    if (!opened) return;
    const pid_t own = getpid();
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(opened->via(), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().native();
        const std::optional<pid_t> pid = key_file_process(name);
        if (!pid || *pid == own || !process_gone(*pid)) continue;
        if (atomic::is_regular_at(*opened, name)) ::unlinkat(opened->fd(), name.c_str(), 0);
    }
}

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
        // Saved first, since unlink may overwrite errno.
        const int err = errno;
        // Made by this call an instant ago; the key must not stay behind.
        ::unlink(path.c_str());
        return fail(AppError::from_errno(err));
    }
    // From here on the object owns the file, so a failed write or close below removes it on
    // return. The object takes its own copy of the path, which leaves the local one free to be
    // moved into the hold.
    KeyFile file(path, st.st_dev, st.st_ino);
    if (children) file.held_.emplace(children->hold_file(std::move(path), st.st_dev, st.st_ino));
    TRY(write_all(fd.get(), key));
    // Closed by hand rather than by the destructor, so that an error reported only at close still
    // fails the call.
    if (const int err = fd.close()) return fail(AppError::from_errno(err));
    return file;
}

KeyFile::KeyFile(KeyFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), device_(other.device_), inode_(other.inode_),
      held_(std::move(other.held_)) {
    // A moved-from optional still counts as filled; emptying it leaves the hold with the new
    // object alone.
    other.held_.reset();
}

KeyFile& KeyFile::operator=(KeyFile&& other) noexcept {
    if (this != &other) {
        // The file held so far goes first, as its path and identity are overwritten next.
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
    // An empty path marks a file already removed or moved away, which makes repeated calls and the
    // destructor harmless.
    if (path_.empty()) return;
    process::remove_if_unchanged(path_, device_, inode_);
    path_.clear();
    // Released only after the removal, so the file is never left without someone to remove it.
    held_.reset();
}

}  // namespace tolvarin::pipeline::local
