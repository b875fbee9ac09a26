#include <string>

#include "pipeline/http/curl_handles.h"
#include "pipeline/writers/ollama_transformer.h"

namespace tolvarin::pipeline {

// Read with the parser of the HTTP client, so the server named is the one
// the request went to.
std::string OllamaTransformer::host_port(std::string_view base_url) {
    const std::string default_port = base_url.starts_with("https://") ? "443" : "80";
    const std::string text(base_url);
    http::curl::ensure_initialised();
    http::curl::Url url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return "the server";
    }
    char* raw = nullptr;
    if (curl_url_get(url.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) return "the server";
    const http::curl::String host(raw);
    if (host.get()[0] == '\0') return "the server";
    std::string out = std::string(host.get()) + ":";
    raw = nullptr;
    if (curl_url_get(url.get(), CURLUPART_PORT, &raw, 0) == CURLUE_OK) {
        const http::curl::String port(raw);
        out += port.get();
    } else {
        out += default_port;
    }
    return out;
}

}  // namespace tolvarin::pipeline
