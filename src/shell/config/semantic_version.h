#pragma once

#include <compare>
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

// Which of two versions is newer by semantic-versioning precedence: the
// numbers, then a version without pre-release above one with it, then the
// pre-release identifiers one by one (numbers below words). The build part
// does not count.
std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace tolvarin::shell
