/*
 * Turns screenshot files into data URIs and settles for each use whether it gets the URI or the
 * class of a style rule. A use first goes through readable, which reads the file when the name is
 * new and remembers the outcome, failures included. style writes only the rules needed so far, so
 * it belongs after the page's last use.
 */
#include "library/share/embedded_shots.h"

#include <cstdint>

#include "core/files/atomic.h"
#include "library/share/base64.h"

namespace tolvarin::share {
namespace {

constexpr std::string_view kPngDataPrefix = "data:image/png;base64,";

// The file's bytes, opened as a regular file and never through a link.
std::optional<std::string> read_shot(const std::filesystem::path& path) {
    auto file = atomic::open_regular_under(path, std::nullopt);
    if (!file) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(file->metadata.st_size);
    auto bytes = atomic::read_up_to(file->fd.get(), size, size);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

}  // namespace

bool EmbeddedShots::readable(const std::string& name, const std::filesystem::path& file) {
    auto [it, added] = shots_.try_emplace(name);
    Shot& shot = it->second;
    if (added) {
        if (const std::optional<std::string> bytes = read_shot(file)) shot.data_uri = std::string(kPngDataPrefix) + base64(*bytes);
    }
    return shot.data_uri.has_value();
}

std::optional<EmbeddedShots::Use> EmbeddedShots::use(const std::string& name, const std::filesystem::path& file) {
    if (!readable(name, file)) return std::nullopt;
    Shot& shot = shots_.at(name);
    // Uses 1 and 2 carry the data, use 3 creates the class, and later ones find it set.
    if (++shot.uses <= kShotUsesWithData) return Use{*shot.data_uri, {}};
    if (shot.css_class.empty()) {
        // The pointer stays valid as more names come in, because std::map does not move its
        // elements. Adding it before counting makes the first class "shot-1".
        ruled_.push_back(&shot);
        shot.css_class = "shot-" + std::to_string(ruled_.size());
    }
    return Use{{}, shot.css_class};
}

std::string EmbeddedShots::style() const {
    std::string out;
    for (const Shot* shot : ruled_) {
        // Base64 holds no character that would end the URL or the rule.
        out += "img." + shot->css_class + "{content:url(" + *shot->data_uri + ")}\n";
    }
    return out;
}

}  // namespace tolvarin::share
