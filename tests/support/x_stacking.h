#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tolvarin::test {

// The titles (WM_NAME) of the shown top-level windows of an X display,
// bottom to top as the X server stacks them, read on a connection of its
// own; "" for a shown window without one. None when the display cannot be
// reached. Under XWayland this order can differ from what the compositor
// draws on top, and it is the one that decides which window a press
// reaches: the highest under the pointer.
std::optional<std::vector<std::string>> x_stacking(const std::string& display);

}  // namespace tolvarin::test
