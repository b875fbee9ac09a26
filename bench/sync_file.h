#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

// Syncs a file that a reference tool wrote, so that its side of a benchmark
// pays for the disk as ours does.
namespace tolvarin::bench {

inline bool sync_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fdatasync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace tolvarin::bench
