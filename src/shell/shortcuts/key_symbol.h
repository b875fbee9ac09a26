#pragma once

#include <cstdint>

#include "core/shortcut/accelerator.h"

namespace tolvarin::shortcut {

// The X key symbol (also GDK's key value) that a key types without Shift;
// VoidSymbol for a key it does not know.
std::uint32_t keysym_of(Key key);

}  // namespace tolvarin::shortcut
