#pragma once

#include <filesystem>
#include <map>
#include <optional>

#include "library/watch/signature.h"

namespace tolvarin::watch {

// The watched-folder files whose import or move failed, each with the
// signature it had then. Kept in a file of the app's data folder, so a file
// that failed is not imported again at every start, only once it changed.
class FailedFiles {
public:
    // Starts from the file's content; a missing or damaged file is an
    // empty map. Without a file the map lives in memory only.
    explicit FailedFiles(std::optional<std::filesystem::path> file);

    bool holds(const std::filesystem::path& path, const Signature& signature) const;
    void remember(const std::filesystem::path& path, const Signature& signature);
    // Drops the paths that no longer exist.
    void forget_gone();

private:
    void save() const;

    std::optional<std::filesystem::path> file_;
    std::map<std::filesystem::path, Signature> failed_;
};

}  // namespace tolvarin::watch
