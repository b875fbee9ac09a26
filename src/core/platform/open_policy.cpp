#include "core/platform/open_policy.h"

#include <algorithm>
#include <array>
#include <system_error>

namespace tolvarin::open_policy {
namespace {

constexpr std::array<std::string_view, 3> kAllowedSchemes{"http", "https", "mailto"};

bool equals_ascii_lowercase(std::string_view text, std::string_view lower) {
    return std::ranges::equal(text, lower, [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

// C0 controls and DEL, and the C1 controls in their UTF-8 form (C2 80..9F).
bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        if (byte == 0xC2 && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

bool lies_under(const std::filesystem::path& path, const std::filesystem::path& root) {
    auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return root_end == root.end();
}

}  // namespace

Result<std::string> check_link(std::string_view link) {
    // A leading "-" would read as an option to the opener; no allowed scheme
    // starts with one, but the rule must not hang on that.
    if (link.empty() || link.front() == '-' || has_control_character(link))
        return fail(AppError::io(std::string(kLinkRefused)));
    std::size_t colon = link.find(':');
    if (colon == std::string_view::npos) return fail(AppError::io(std::string(kLinkRefused)));
    std::string_view scheme = link.substr(0, colon);
    bool allowed = std::ranges::any_of(kAllowedSchemes, [&](std::string_view s) {
        return equals_ascii_lowercase(scheme, s);
    });
    if (!allowed) return fail(AppError::io(std::string(kLinkRefused)));
    return std::string(link);
}

Result<std::filesystem::path> check_path(const std::filesystem::path& path,
                                         const std::vector<std::filesystem::path>& roots) {
    if (path.empty() || !path.is_absolute() || path.native().front() == '-')
        return fail(AppError::io(std::string(kPathNotAbsolute)));
    std::error_code ec;
    // Resolving first means a link inside a root that leads out of it is
    // judged by where it leads.
    std::filesystem::path resolved = std::filesystem::canonical(path, ec);
    if (ec) return fail(AppError::io(std::string(kPathNotFound)));
    for (const std::filesystem::path& root : roots) {
        if (root.empty() || !root.is_absolute()) continue;
        std::filesystem::path real_root = std::filesystem::canonical(root, ec);
        if (ec) continue;
        if (lies_under(resolved, real_root)) return resolved;
    }
    return fail(AppError::io(std::string(kPathOutside)));
}

}  // namespace tolvarin::open_policy
