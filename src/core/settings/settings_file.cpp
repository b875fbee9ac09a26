#include "core/settings/settings_file.h"

#include <cerrno>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files/unique_fd.h"
#include "core/settings/settings_json.h"
#include "core/storage/make_folders.h"

namespace tolvarin::settings {
namespace {

namespace fs = std::filesystem;

// How many ".corrupt" names are tried before a move aside gives up; each
// one holds a file that some start could not read.
constexpr int kMaxCorruptNames = 100;

AppError save_failed(IoKind kind) {
    return AppError(AppError::Kind::Settings, std::string(kSaveFailedPrefix) + std::string(io_kind_name(kind)) + ")");
}

std::expected<void, IoKind> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(io_kind_from_errno(errno));
        }
        if (n == 0) return std::unexpected(IoKind::WriteZero);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<void, IoKind> write_synced(const fs::path& tmp, std::string_view bytes) {
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd) return std::unexpected(io_kind_from_errno(errno));
    if (auto written = write_all(fd.get(), bytes); !written) return written;
    while (::fsync(fd.get()) != 0) {
        if (errno != EINTR) return std::unexpected(io_kind_from_errno(errno));
    }
    // Some file systems report a delayed write error only here.
    if (int err = fd.close(); err != 0) return std::unexpected(io_kind_from_errno(err));
    return {};
}

// The temporary file's part of the write; `keep_old` moves the old file
// aside between the sync and the final rename.
std::expected<void, IoKind> replace(const fs::path& path, const fs::path& tmp, std::string_view bytes,
                                    bool keep_old) {
    if (auto written = write_synced(tmp, bytes); !written) return written;
    std::optional<fs::path> kept;
    if (keep_old) {
        auto moved = move_aside(path);
        if (moved) kept = std::move(*moved);
        else if (moved.error() != IoKind::NotFound) return std::unexpected(moved.error());
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        IoKind kind = io_kind_from_errno(errno);
        if (kept) ::rename(kept->c_str(), path.c_str());
        return std::unexpected(kind);
    }
    return {};
}

// Errors of a rename whose target name is held by something it cannot
// replace.
bool name_in_the_way(int err) { return err == EEXIST || err == ENOTEMPTY || err == EISDIR || err == ENOTDIR; }

Result<void> write(const fs::path& path, const Settings& settings, bool keep_old) {
    std::string bytes = TRY(encode_file(settings));
    if (fs::path parent = path.parent_path(); !parent.empty()) TRY(storage::create_dir_all(parent));

    fs::path tmp = with_suffix(path, kTempSuffix);
    // A leftover of an interrupted write would make the exclusive create
    // fail forever.
    ::unlink(tmp.c_str());
    auto replaced = replace(path, tmp, bytes, keep_old);
    if (!replaced) {
        ::unlink(tmp.c_str());
        return fail(save_failed(replaced.error()));
    }
    return {};
}

}  // namespace

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
    fs::path out = path;
    out += suffix;
    return out;
}

std::expected<fs::path, IoKind> move_aside(const fs::path& path) {
    int err = 0;
    for (int n = 1; n <= kMaxCorruptNames; ++n) {
        fs::path aside = with_suffix(path, kCorruptSuffix);
        if (n > 1) aside += "." + std::to_string(n);
        if (::rename(path.c_str(), aside.c_str()) == 0) return aside;
        err = errno;
        if (!name_in_the_way(err)) break;
    }
    return std::unexpected(io_kind_from_errno(err));
}

std::expected<std::string, IoKind> read_file(const fs::path& path, std::uint64_t cap) {
    // O_NONBLOCK: a named pipe in the file's place must not stall the start.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return std::unexpected(io_kind_from_errno(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(io_kind_from_errno(errno));
    if (S_ISDIR(st.st_mode)) return std::unexpected(IoKind::IsADirectory);
    if (!S_ISREG(st.st_mode)) return std::unexpected(IoKind::InvalidInput);
    if (static_cast<std::uint64_t>(st.st_size) > cap) return std::unexpected(IoKind::FileTooLarge);
    std::string text;
    char buf[16 * 1024];
    while (true) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(io_kind_from_errno(errno));
        }
        if (n == 0) break;
        // The file may grow after the size check.
        if (text.size() + static_cast<std::uint64_t>(n) > cap) return std::unexpected(IoKind::FileTooLarge);
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

Result<void> write_atomic(const fs::path& path, const Settings& settings) { return write(path, settings, false); }

Result<void> write_atomic_keeping(const fs::path& path, const Settings& settings) {
    return write(path, settings, true);
}

}  // namespace tolvarin::settings
