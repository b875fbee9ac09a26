/*
 * Accepts "auto" or a code found by a linear, case-sensitive scan of LANGUAGES.
 */
#include "core/settings/languages.h"

#include <algorithm>

namespace tolvarin::languages {

bool is_valid_language(std::string_view value) {
    if (value == kAuto) return true;
    return std::ranges::any_of(LANGUAGES, [&](const Language& l) { return l.code == value; });
}

}  // namespace tolvarin::languages
