/*
 * Keeps a recording's screenshots as a JSON array that is rewritten whole for each new entry.
 * Reading, appending and listing share one reader, so the same damage and name checks apply to all
 * three.
 */
#include "recording/screenshots/screenshot_list.h"

#include <algorithm>
#include <optional>

#include "core/files/atomic.h"
#include "core/json/wire_read.h"
#include "core/json/wire_write.h"
#include "core/storage/recording_folders.h"
#include "recording/screenshots/shot_names.h"

namespace tolvarin::screenshots {
namespace {

std::optional<std::vector<Shot>> decode_all(std::string_view text) {
    auto shots = json::from_wire<std::vector<Shot>>(text);
    if (!shots) return std::nullopt;
    return std::move(*shots);
}

}  // namespace

std::vector<Shot> read(const std::filesystem::path& folder) {
    auto text = atomic::read_regular_under(folder / kSideFileName, kSideFileCap, std::nullopt);
    if (!text) return {};
    std::optional<std::vector<Shot>> shots = decode_all(*text);
    if (!shots) return {};
    // Runs before list joins a name to the folder, so "../x.png" never becomes a path. append
    // rewrites what is left, which removes the dropped entries from the file too.
    std::erase_if(*shots, [](const Shot& s) { return !valid_name(s.file); });
    return std::move(*shots);
}

Result<void> append(const std::filesystem::path& folder, const Shot& shot) {
    std::vector<Shot> shots = read(folder);
    shots.push_back(shot);
    // Stable, so a new 5000 lands after an old 5000 and before 9000.
    std::stable_sort(shots.begin(), shots.end(),
                     [](const Shot& a, const Shot& b) { return a.offset_ms < b.offset_ms; });
    // Holds no path, so writing cannot fail.
    auto text = json::to_pretty(shots);
    return atomic::write_atomic_mode(folder / kSideFileName, text.value_or(std::string("[]")), std::nullopt);
}

std::vector<ScreenshotEntry> list(const std::filesystem::path& folder) {
    std::vector<ScreenshotEntry> entries;
    for (Shot& shot : read(folder)) {
        std::filesystem::path path = folder / shot.file;
        // A deleted image is skipped here, but its entry stays in the side file.
        if (!storage::is_file(path)) continue;
        entries.push_back(ScreenshotEntry{std::move(shot.file), shot.offset_ms, std::move(path)});
    }
    return entries;
}

}  // namespace tolvarin::screenshots
