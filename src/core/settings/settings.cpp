/*
 * Builds the default settings by joining the library folder name onto Documents.
 */
#include "core/settings/settings.h"

namespace tolvarin::settings {

Settings default_settings(const std::filesystem::path& documents) {
    Settings s;
    s.root = documents / kDefaultRootName;
    return s;
}

}  // namespace tolvarin::settings
