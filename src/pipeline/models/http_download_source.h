#pragma once

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "pipeline/http/agents.h"
#include "pipeline/models/download_source.h"
#include "pipeline/proxy/network.h"

namespace tolvarin::whisper_model {

struct DownloadOptions {
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
    // From the request to the head of the final response, redirects included.
    std::chrono::milliseconds head_timeout{std::chrono::seconds(60)};
    // From the head to the end of the body.
    std::chrono::milliseconds body_timeout{std::chrono::seconds(1800)};
    long max_redirects = 5;
    // Tests only: lets the first request (never a redirect) use plain HTTP
    // so that loopback servers without TLS can serve it. The product fetches
    // HTTPS addresses only.
    bool plain_http_for_tests = false;
    // Trusted root certificates in place of the system's (tests only).
    std::string ca_file;
    // Tests only: "HOST:PORT:CONNECT-HOST:CONNECT-PORT" entries that send
    // connections for a named host to a loopback server, so that the real
    // addresses (and the names their certificates must carry) are used.
    std::vector<std::string> connect_to;
};

// The production DownloadSource: libcurl, routed by the proxy rules, one
// agent per route. An error status comes back as a response.
class HttpDownloadSource final : public DownloadSource {
public:
    HttpDownloadSource(std::shared_ptr<proxy::Network> network, DownloadOptions options);

    std::expected<DownloadResponse, http::HttpError> get(std::string_view url) override;
    // Wakes every transfer at once, without waiting out the time-outs of a
    // server or a proxy that accepted and never answers.
    void cancel() override;

    const http::Agents& agents() const { return agents_; }

private:
    DownloadOptions options_;
    http::Agents agents_;
    std::stop_source cancelled_;
};

}  // namespace tolvarin::whisper_model
