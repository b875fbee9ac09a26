#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tolvarin::pipeline::claude_code {

// The tool's file name in every folder that is searched.
inline constexpr const char* kToolName = "claude";

// Looks for an executable "claude" in every absolute folder of `search_path`
// (a PATH value, in order; empty and relative entries are skipped), then
// under the home folder (when it is absolute) in .local/bin and
// .claude/local, then in /opt/homebrew/bin and /usr/local/bin. The first one
// wins.
std::optional<std::filesystem::path> find_claude(const std::optional<std::string>& search_path,
                                                 const std::optional<std::filesystem::path>& home);

// True for a regular file (after following links) with an execute bit set.
bool is_executable(const std::filesystem::path& path);

}  // namespace tolvarin::pipeline::claude_code
