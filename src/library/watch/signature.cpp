/*
 * Reads size and modification time with one lstat call, so both describe the same moment.
 */
#include "library/watch/signature.h"

#include <sys/stat.h>

namespace tolvarin::watch {

std::optional<Signature> signature(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // A time of 2 s and 5 ns becomes 2'000'000'005.
    return Signature{static_cast<std::uint64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

}  // namespace tolvarin::watch
