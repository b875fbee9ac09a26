#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tolvarin::updater {

// Puts `bytes` in place of the program file `target`, all or nothing: they
// are written to a hidden file beside it with the old program's permission
// bits, synced, then renamed over it. On any failure the hidden file is
// removed and `target` is as it was; the error names the place and the cause.
std::expected<void, std::string> replace_program(const std::filesystem::path& target, std::string_view bytes);

// Replaces this process with `program` started with `args` (args[0] first).
// Comes back only with the reason it could not.
std::string exec_program(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace tolvarin::updater
