#pragma once

#include <filesystem>

#include "core/error/result.h"

namespace tolvarin::templates {

// Libraries of the older layout keep their root templates in "templates".
// Renames root/templates to root/.templates when the former is a real folder
// (not a link) and nothing exists at the latter. Answers whether it did;
// a failed rename is Io.
Result<bool> migrate_legacy(const std::filesystem::path& root);

}  // namespace tolvarin::templates
