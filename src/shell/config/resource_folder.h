#pragma once

#include <filesystem>
#include <optional>

namespace tolvarin::shell {

// Where the program's resources (the notices among them) are, found from the
// program file: "resources" beside it in the build tree, else
// "../share/tolvarin" from its folder once installed (/usr/bin/tolvarin →
// /usr/share/tolvarin). None when neither folder exists.
std::optional<std::filesystem::path> resource_folder_for(const std::filesystem::path& program);

}  // namespace tolvarin::shell
