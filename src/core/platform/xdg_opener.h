#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "core/platform/opener.h"

namespace tolvarin {

// The freedesktop.org opener: xdg-open for links and paths, the file
// manager's org.freedesktop.FileManager1 D-Bus interface to reveal an item
// (its folder through xdg-open when no file manager answers). Every link
// and path passes open_policy first.
class XdgOpener final : public Opener {
public:
    // The folders whose content may be opened: the library root, the export
    // folder, our own folders. Asked on every call, so they follow the
    // settings.
    using RootsProvider = std::function<std::vector<std::filesystem::path>()>;

    explicit XdgOpener(RootsProvider allowed_roots);

    Result<void> open_link(std::string_view link) override;
    Result<void> open_path(const std::filesystem::path& path) override;
    Result<void> reveal(const std::filesystem::path& path) override;

private:
    std::vector<std::filesystem::path> roots() const;

    RootsProvider allowed_roots_;
};

}  // namespace tolvarin
