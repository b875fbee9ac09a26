#pragma once

#include "core/platform/trasher.h"

namespace tolvarin {

// The desktop's Trash through GIO (the freedesktop.org trash layout: the
// user's own Trash for items on the home file system, a per-mount trash
// folder for items elsewhere).
class SystemTrash final : public Trasher {
public:
    Result<void> trash(const std::filesystem::path& path) override;
};

}  // namespace tolvarin
