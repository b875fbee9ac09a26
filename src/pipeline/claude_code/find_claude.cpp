/*
 * Looks for the tool in a list of folders and answers the first place that holds an executable
 * file. candidate_folders only builds the list, without touching the disk: the search path first,
 * then folders under the home folder, then fixed ones. An input that is not given just makes the
 * list shorter.
 */
#include "pipeline/claude_code/find_claude.h"

#include <sys/stat.h>

#include <string_view>
#include <vector>

namespace tolvarin::pipeline::claude_code {
namespace {

std::vector<std::filesystem::path> candidate_folders(const std::optional<std::string>& search_path,
                                                     const std::optional<std::filesystem::path>& home) {
    std::vector<std::filesystem::path> folders;
    if (search_path) {
        std::string_view rest = *search_path;
        for (;;) {
            // Without a colon left, substr takes the whole rest, so the last entry is handled
            // before the loop ends. "/a::b:/c" gives "/a" and "/c".
            const std::size_t colon = rest.find(':');
            // An empty or relative entry would search the working folder,
            // which is wherever the program happened to start.
            const std::filesystem::path entry(rest.substr(0, colon));
            if (entry.is_absolute()) folders.push_back(entry);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    // The same holds for a home folder that is empty or relative.
    if (home && home->is_absolute()) {
        folders.push_back(*home / ".local" / "bin");
        folders.push_back(*home / ".claude" / "local");
    }
    folders.emplace_back("/opt/homebrew/bin");
    folders.emplace_back("/usr/local/bin");
    return folders;
}

}  // namespace

std::optional<std::filesystem::path> find_claude(const std::optional<std::string>& search_path,
                                                 const std::optional<std::filesystem::path>& home) {
    for (const std::filesystem::path& folder : candidate_folders(search_path, home)) {
        std::filesystem::path candidate = folder / kToolName;
        if (is_executable(candidate)) return candidate;
    }
    return std::nullopt;
}

// stat follows links, so a link to the tool counts.
bool is_executable(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    // Directories carry execute bits too, hence the test for a regular file. One of the three bits
    // is enough: 0700 passes, 0644 does not.
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

}  // namespace tolvarin::pipeline::claude_code
