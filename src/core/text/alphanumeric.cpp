/*
 * Classifies a single code point through ICU property lookups, keeping no state.
 */
#include "core/text/alphanumeric.h"

#include <unicode/uchar.h>

namespace tolvarin::text {

bool is_alphanumeric(char32_t c) {
    const auto u = static_cast<UChar32>(c);
    // One mask test covers Nd, Nl and No together.
    return u_hasBinaryProperty(u, UCHAR_ALPHABETIC) != 0 || (U_GET_GC_MASK(u) & U_GC_N_MASK) != 0;
}

}  // namespace tolvarin::text
