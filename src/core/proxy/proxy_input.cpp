/*
 * Reads proxy settings from JSON; the reader's error is dropped, so callers learn only that it
 * failed.
 */
#include "core/proxy/proxy_input.h"

#include "core/json/wire_read.h"

namespace tolvarin::proxy {

std::optional<ProxyInput> proxy_input_from_json(const json::Json& value) {
    auto input = json::read_value<ProxyInput>(value);
    if (!input) return std::nullopt;
    return std::move(*input);
}

}  // namespace tolvarin::proxy
