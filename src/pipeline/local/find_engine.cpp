/*
 * Derives where the engine must be from the path of the running executable and answers nothing
 * when no regular file is there. find_engine resolves that path once and hands it to the two
 * lookups, which each work out a folder and leave the test to engine_in.
 */
#include "pipeline/local/find_engine.h"

#include <system_error>

namespace tolvarin::pipeline::local {
namespace {

std::optional<std::filesystem::path> engine_in(const std::filesystem::path& folder) {
    std::filesystem::path engine = folder / kEngineName;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(engine, ec)) return std::nullopt;
    return engine;
}

}  // namespace

std::optional<std::filesystem::path> find_engine() {
    std::error_code ec;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    if (auto beside = engine_beside(executable)) return beside;
    return installed_engine(executable);
}

std::optional<std::filesystem::path> engine_beside(const std::filesystem::path& executable) {
    if (!executable.has_parent_path()) return std::nullopt;
    return engine_in(executable.parent_path());
}

std::optional<std::filesystem::path> installed_engine(const std::filesystem::path& executable) {
    const std::filesystem::path bin = executable.parent_path();
    // The root is its own parent, so an executable in "/" has no prefix; /usr/bin/x gives the
    // prefix /usr.
    if (!bin.has_parent_path() || bin == bin.parent_path()) return std::nullopt;
    return engine_in(bin.parent_path() / kInstalledEngineFolder);
}

}  // namespace tolvarin::pipeline::local
