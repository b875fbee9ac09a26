#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tolvarin::watch {

// What tells that a file changed: its size and modification time, from its
// status without following links. Two unknown times count as equal.
struct Signature {
    std::uint64_t size = 0;
    std::optional<std::int64_t> modified_ns;

    friend bool operator==(const Signature&, const Signature&) = default;
};

// Only a regular file has one.
std::optional<Signature> signature(const std::filesystem::path& path);

}  // namespace tolvarin::watch
