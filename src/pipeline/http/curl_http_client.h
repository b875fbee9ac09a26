#pragma once

#include <cstddef>
#include <memory>

#include "pipeline/http/agents.h"
#include "pipeline/http/http_client.h"
#include "pipeline/proxy/network.h"

namespace tolvarin::http {

// Response bodies are read whole into memory, up to this many bytes.
inline constexpr std::size_t kMaxResponseBody = 32 * 1024 * 1024;

// The production HttpClient over libcurl. Every request is routed by the
// network state at the time it is sent, so later proxy changes apply at once.
// Redirects are not followed: a 3xx comes back as the response.
class BlockingHttpClient final : public HttpClient {
public:
    // On the given network state (the composition root makes one for the
    // whole process), with an empty agent cache.
    explicit BlockingHttpClient(std::shared_ptr<proxy::Network> network, AgentOptions options = {});

    std::expected<HttpResponse, HttpError> send(const HttpRequest& request) override;

    const Agents& agents() const { return agents_; }

private:
    Agents agents_;
};

}  // namespace tolvarin::http
