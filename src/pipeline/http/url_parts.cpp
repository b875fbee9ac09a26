/*
 * Splits a URL into scheme, host and port with libcurl's own parser. Only the scheme is required:
 * a host or port that cannot be read stays empty.
 */
#include "pipeline/http/url_parts.h"

#include "core/proxy/proxy_text.h"
#include "pipeline/http/curl_handles.h"

namespace tolvarin::http {

std::optional<UrlParts> parse_url(std::string_view url) {
    curl::ensure_initialised();
    curl::Url handle(curl_url());
    if (!handle) return std::nullopt;
    const std::string text(url);
    // Any scheme is a URL here; only the request itself is limited to HTTP.
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    UrlParts parts;
    char* raw = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return std::nullopt;
    curl::String scheme(raw);
    // Lower-cased so that URLs differing only in the case of the scheme get the same origin in
    // origin_of.
    parts.scheme = proxy::text::ascii_lower(scheme.get());
    raw = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_HOST, &raw, 0) == CURLUE_OK) {
        curl::String host(raw);
        parts.host = host.get();
    }
    raw = nullptr;
    // The flag fills in the default of a scheme libcurl knows: an https URL without a port gives
    // 443.
    if (curl_url_get(handle.get(), CURLUPART_PORT, &raw, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        curl::String port(raw);
        parts.port = port.get();
    }
    return parts;
}

}  // namespace tolvarin::http
