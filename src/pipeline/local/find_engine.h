#pragma once

#include <filesystem>
#include <optional>

namespace tolvarin::pipeline::local {

// The engine program's file name.
inline constexpr const char* kEngineName = "llama-server";

// Where an installed program keeps the engine, relative to the folder above
// its executable's: a private folder rather than bin/, so that the engine
// is neither on the user's PATH nor in the way of another llama.cpp.
inline constexpr const char* kInstalledEngineFolder = "libexec/tolvarin";

// The engine for the running executable: beside it (a build folder), else
// in the installed layout.
std::optional<std::filesystem::path> find_engine();

// The engine beside `executable`, when it is there as a regular file (a
// link to one counts).
std::optional<std::filesystem::path> engine_beside(const std::filesystem::path& executable);

// The engine of an installed `executable` (<prefix>/bin/tolvarin finds
// <prefix>/libexec/tolvarin/llama-server), read as engine_beside reads.
std::optional<std::filesystem::path> installed_engine(const std::filesystem::path& executable);

}  // namespace tolvarin::pipeline::local
