#include "pipeline/local/find_engine.h"

#include <system_error>

namespace tolvarin::pipeline::local {

std::optional<std::filesystem::path> find_engine() {
    std::error_code ec;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return engine_beside(executable);
}

std::optional<std::filesystem::path> engine_beside(const std::filesystem::path& executable) {
    if (!executable.has_parent_path()) return std::nullopt;
    std::filesystem::path engine = executable.parent_path() / kEngineName;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(engine, ec)) return std::nullopt;
    return engine;
}

}  // namespace tolvarin::pipeline::local
