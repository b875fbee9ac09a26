#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvarin::shell {

// A version as MAJOR.MINOR.PATCH with an optional pre-release and build part;
// the updater compares the running version with the one it is offered.
struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build;

    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// Nothing when the text is not a version: a missing part, a leading zero, a
// sign, blanks or an empty identifier in the pre-release or build part.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace tolvarin::shell
