#pragma once

#include "recording/permissions/permissions_status.h"

namespace tolvarin {

// The permission to read the screen (for screenshots), where the desktop
// keeps one. Reading never asks; asking may show the desktop's own question
// and waits for it.
class ScreenPermission {
public:
    virtual ~ScreenPermission() = default;
    virtual Access status() = 0;
    virtual void request() = 0;
};

}  // namespace tolvarin
