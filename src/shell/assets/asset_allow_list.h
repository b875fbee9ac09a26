#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/sync/mutex_protected.h"

namespace tolvarin::shell {

// The local files the pages may show through the asset protocol: exact
// files, each in its canonical form, never a folder. Any thread may allow
// or read.
class AssetAllowList {
public:
    // Refused (false) for anything but an existing regular file.
    bool allow(const std::filesystem::path& file);
    bool allowed(const std::filesystem::path& file) const;
    // The bytes of an allowed file. The path must still resolve to exactly
    // the allowed file and the file itself must not be a link, so a link
    // swapped in after allowing is refused.
    Result<std::string> read(const std::filesystem::path& file) const;

private:
    sync::MutexProtected<std::set<std::filesystem::path>> files_;
};

// The local path of an "asset://localhost/<percent-encoded absolute path>"
// address; empty when the address is not one.
std::filesystem::path asset_path_of(std::string_view uri);

}  // namespace tolvarin::shell
