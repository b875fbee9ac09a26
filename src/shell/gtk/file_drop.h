#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvarin::shell {

// The local paths of a "text/uri-list" drag, in its order; addresses that
// are not local files are left out.
std::vector<std::string> local_paths(const std::vector<std::string>& uris);

// The payload of a file-drop event for the page: the type ("enter", "over",
// "drop" or "leave"), the paths and the position in physical pixels, from a
// position in the view's logical pixels and the window's scale factor.
std::string file_drop_payload(std::string_view type, const std::vector<std::string>& paths, int x, int y,
                              int scale);

}  // namespace tolvarin::shell
