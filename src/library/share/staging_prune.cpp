/*
 * Gathers the expired paths in one pass over the folder and deletes them in a second, so the
 * directory isn't changed while it is being iterated.
 */
#include "library/share/staging_prune.h"

#include <system_error>
#include <vector>

#include <sys/stat.h>

namespace tolvarin::share {

void prune(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    using std::chrono::system_clock;
    const system_clock::time_point now = system_clock::now();
    std::vector<fs::path> old;
    std::error_code ec;
    // An error while opening or advancing ends the loop, but the paths gathered so far are still
    // removed.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // The entry's own time: a link is judged by itself, not its target.
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        const system_clock::time_point modified =
            system_clock::from_time_t(st.st_mtim.tv_sec) +
            std::chrono::duration_cast<system_clock::duration>(std::chrono::nanoseconds(st.st_mtim.tv_nsec));
        if (now - modified > kStagingAge) old.push_back(it->path());
    }
    for (const fs::path& path : old) {
        // Each path gets its own error code, so one failed removal doesn't stop the rest.
        std::error_code remove_ec;
        fs::remove_all(path, remove_ec);
    }
}

}  // namespace tolvarin::share
