/*
 * Builds screenshot names from offsets and checks names that come from elsewhere. free_name probes
 * the folder but creates nothing, so a name is held only once the caller has written the file.
 */
#include "recording/screenshots/shot_names.h"

#include <sys/stat.h>

namespace tolvarin::screenshots {
namespace {

constexpr std::string_view kPrefix = kNamePrefix;
constexpr std::string_view kSuffix = ".png";

std::string two_digits(std::uint64_t n) {
    std::string s = std::to_string(n);
    return s.size() < 2 ? "0" + s : s;
}

bool taken(const std::filesystem::path& path) {
    // lstat looks at a link itself, so a dangling link still counts as taken.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string file_name(std::uint64_t offset_ms) {
    const std::uint64_t hours = offset_ms / 3'600'000;
    // 3,729,000 ms is 1 h; 3,729 % 3,600 leaves 129 s, so 2 min, and 3,729 % 60 gives 9 s:
    // "shot-1h02m09s.png".
    const std::uint64_t minutes = (offset_ms / 1'000 % 3'600) / 60;
    const std::uint64_t seconds = offset_ms / 1'000 % 60;
    std::string name(kPrefix);
    if (hours > 0) name += std::to_string(hours) + "h";
    name += two_digits(minutes) + "m" + two_digits(seconds) + "s";
    name += kSuffix;
    return name;
}

std::string free_name(const std::filesystem::path& folder, std::uint64_t offset_ms) {
    const std::string first = file_name(offset_ms);
    if (!taken(folder / first)) return first;
    const std::string stem = first.substr(0, first.size() - kSuffix.size());
    for (std::uint64_t n = 2;; ++n) {
        std::string name = stem + "-" + std::to_string(n) + std::string(kSuffix);
        if (!taken(folder / name)) return name;
    }
}

bool valid_name(std::string_view name) {
    // The shortest name that passes is "shot-.png", 9 bytes with an empty middle.
    if (name.size() > kMaxNameBytes || name.size() < kPrefix.size() + kSuffix.size()) return false;
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
    const std::string_view middle = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    for (char c : middle) {
        // Without "/" and "." in the middle, a name cannot leave the folder.
        const bool ok = c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
        if (!ok) return false;
    }
    return true;
}

}  // namespace tolvarin::screenshots
