#pragma once

#include <filesystem>
#include <optional>

namespace tolvarin::pipeline::local {

// The engine program's file name beside our executable.
inline constexpr const char* kEngineName = "llama-server";

// The engine beside the running executable, when it is there as a regular
// file (a link to one counts).
std::optional<std::filesystem::path> find_engine();

// The engine beside `executable`.
std::optional<std::filesystem::path> engine_beside(const std::filesystem::path& executable);

}  // namespace tolvarin::pipeline::local
