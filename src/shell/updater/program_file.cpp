/*
 * Swaps the program file on disk and starts the new one in this process. The two steps are
 * separate calls, and both report failure as text naming the program's path.
 */
#include "shell/updater/program_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/files/atomic.h"

namespace tolvarin::updater {

namespace fs = std::filesystem;

std::expected<void, std::string> replace_program(const fs::path& target, std::string_view bytes) {
    // The new program keeps the old one's permission bits; a missing one
    // gets those of a program.
    std::uint32_t mode = 0755;
    struct stat old {};
    // The mask drops the file type bits: a regular file's 0100755 becomes 0755.
    if (::stat(target.c_str(), &old) == 0) mode = old.st_mode & 07777;
    if (Result<void> written = atomic::write_atomic_mode(target, bytes, mode); !written) {
        return std::unexpected("the program at " + target.string() + " cannot be replaced (" +
                               written.error().message() + ")");
    }
    return {};
}

std::string exec_program(const fs::path& program, const std::vector<std::string>& args) {
    // execv wants writable char pointers, so they point into this copy, which must stop growing
    // before they are collected.
    std::vector<std::string> copy = args;
    if (copy.empty()) copy.push_back(program.string());
    std::vector<char*> argv;
    for (std::string& arg : copy) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    return "the program at " + program.string() + " could not be restarted: " + std::strerror(errno);
}

}  // namespace tolvarin::updater
