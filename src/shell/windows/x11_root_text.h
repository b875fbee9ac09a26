#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvarin::shell {

// The text of the property `name` on the root window of $DISPLAY's default
// screen, over a connection of its own; none when there is no X display,
// the property is not set or holds no 8-bit text. Any thread.
std::optional<std::string> x11_root_text(std::string_view name);

}  // namespace tolvarin::shell
