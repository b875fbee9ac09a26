/*
 * Strips brackets and then final dots, however many, and lower-cases what is left; an empty host
 * stays empty.
 */
#include "core/proxy/normalized_host.h"

#include "core/proxy/proxy_text.h"

namespace tolvarin::proxy {

std::string normalize_host(std::string_view host) {
    while (host.starts_with('[')) host.remove_prefix(1);
    while (host.ends_with(']')) host.remove_suffix(1);
    while (host.ends_with('.')) host.remove_suffix(1);
    return text::ascii_lower(host);
}

}  // namespace tolvarin::proxy
