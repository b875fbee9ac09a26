#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/http_test_server.h"
#include "support/loopback_listener.h"
#include "support/temp_dir.h"

struct ssl_ctx_st;

namespace tolvarin::test {

// An HTTPS server on 127.0.0.1 that answers as the given host names, with a
// self-signed certificate made when it starts. Clients trust it through
// `ca_file` and reach it for those names through `connect_to`. TLS ends here;
// the requests are answered by an HttpTestServer behind it, so every scripted
// answer of that server works over HTTPS too.
class HttpsTestServer {
public:
    HttpsTestServer(std::vector<std::string> host_names, HttpTestServer::Handler handler);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    std::uint16_t port() const { return listener_->port(); }
    // The PEM file of the certificate, to be trusted as a root.
    const std::filesystem::path& ca_file() const { return ca_file_; }
    // "HOST:443:127.0.0.1:PORT" for each host name: the form of curl's
    // connect-to list.
    std::vector<std::string> connect_to() const;

    std::vector<CapturedRequest> requests() const { return plain_.requests(); }

private:
    void serve(int fd, const StopFlag& stop);

    std::vector<std::string> host_names_;
    TempDir dir_;
    std::filesystem::path ca_file_;
    std::unique_ptr<ssl_ctx_st, void (*)(ssl_ctx_st*)> context_;
    HttpTestServer plain_;
    std::unique_ptr<LoopbackListener> listener_;  // last: its threads end before the rest goes
};

}  // namespace tolvarin::test
