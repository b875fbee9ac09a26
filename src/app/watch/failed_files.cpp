/*
 * Keeps a map from path to the signature a file had when its import failed, and mirrors it as a
 * JSON array on disk. The constructor loads the array, lookups are answered from memory, and
 * changes to the map rewrite the whole array through save. No method takes a lock, so one thread
 * has to own the object.
 */
#include "app/watch/failed_files.h"

#include <system_error>

#include "core/files/atomic.h"
#include "core/json/json.h"

namespace tolvarin::watch {

namespace fs = std::filesystem;

namespace {

// The list is small; a file this large is not ours.
constexpr std::uint64_t kFileCap = 1024 * 1024;

}  // namespace

FailedFiles::FailedFiles(std::optional<fs::path> file) : file_(std::move(file)) {
    if (!file_) return;
    auto bytes = atomic::read_regular_under(*file_, kFileCap, std::nullopt);
    if (!bytes) return;
    auto doc = json::parse(*bytes);
    if (!doc || !doc->is_array()) return;
    for (const json::Json& entry : *doc) {
        // An entry without a string path or an unsigned size is skipped and the rest still load; a
        // missing or null modifiedNs leaves the time empty, matching the null that save writes for
        // it.
        if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string() ||
            !entry.contains("size") || !entry["size"].is_number_unsigned()) {
            continue;
        }
        Signature sig{entry["size"].get<std::uint64_t>(), std::nullopt};
        if (entry.contains("modifiedNs") && entry["modifiedNs"].is_number_integer()) {
            sig.modified_ns = entry["modifiedNs"].get<std::int64_t>();
        }
        failed_[fs::path(entry["path"].get<std::string>())] = sig;
    }
}

bool FailedFiles::holds(const fs::path& path, const Signature& signature) const {
    auto it = failed_.find(path);
    return it != failed_.end() && it->second == signature;
}

void FailedFiles::remember(const fs::path& path, const Signature& signature) {
    failed_[path] = signature;
    save();
}

void FailedFiles::forget_gone() {
    const std::size_t before = failed_.size();
    // The status call follows symlinks, so a link whose target is gone is dropped too.
    std::erase_if(failed_, [](const auto& entry) {
        std::error_code ec;
        (void)fs::status(entry.first, ec);
        return static_cast<bool>(ec);
    });
    if (failed_.size() != before) save();
}

void FailedFiles::save() const {
    if (!file_) return;
    json::Json list = json::Json::array();
    for (const auto& [path, sig] : failed_) {
        list.push_back({{"path", path.string()}, {"size", sig.size}, {"modifiedNs", json::or_null(sig.modified_ns)}});
    }
    std::error_code ec;
    fs::create_directories(file_->parent_path(), ec);
    // A list that cannot be saved only means a retry after the next start.
    (void)atomic::write_atomic_mode(*file_, json::dump_pretty(list), std::nullopt);
}

}  // namespace tolvarin::watch
