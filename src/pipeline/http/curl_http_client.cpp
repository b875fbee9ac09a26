/*
 * Carries out one blocking HTTP request from start to finish. send leases the agent for the URL's
 * route, builds the header list, checks a handle out of that agent's pool, sets the request's
 * options on it and performs the transfer. The body gathers in a sink on the stack, so parallel
 * calls share only the agents. A failed transfer is classified while the handle still holds its
 * details, then mapped with the lease's route.
 */
#include "pipeline/http/curl_http_client.h"

#include <algorithm>
#include <string>

#include "pipeline/http/curl_failure.h"
#include "pipeline/http/curl_handles.h"
#include "pipeline/http/easy_pool.h"
#include "pipeline/http/map_error.h"

namespace tolvarin::http {
namespace {

struct BodySink {
    std::string body;
    bool too_large = false;
};

size_t collect_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const size_t n = size * count;
    // Checked before the append, so the body never grows past the limit; a body of exactly
    // kMaxResponseBody bytes still passes.
    if (sink->body.size() + n > kMaxResponseBody) {
        sink->too_large = true;
        return 0;  // any short count makes libcurl stop with a write error
    }
    sink->body.append(data, n);
    return n;
}

// "Name: value"; libcurl reads "Name:" as "drop this header", so an empty
// value is written "Name;".
std::string header_line(const Header& header) {
    if (header.second.empty()) return header.first + ";";
    return header.first + ": " + header.second;
}

// Rounds up, so 1.2 ms becomes 2, while zero and negative times become 1.
long timeout_ms(std::chrono::nanoseconds timeout) {
    // Zero means "no limit" to libcurl; the shortest limit it knows is 1 ms.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    return static_cast<long>(std::max<decltype(ms)>(ms, 1));
}

}  // namespace


BlockingHttpClient::BlockingHttpClient(std::shared_ptr<proxy::Network> network, AgentOptions options)
    : agents_(std::move(network), std::move(options)) {}

std::expected<HttpResponse, HttpError> BlockingHttpClient::send(const HttpRequest& request) {
    auto lease = agents_.for_url(request.url);
    if (!lease) return std::unexpected(lease.error());

    curl::Slist headers;
    for (const Header& header : request.headers) {
        curl_slist* grown = curl_slist_append(headers.get(), header_line(header).c_str());
        // On failure the old list is untouched and still owned by `headers`, which frees it on
        // return.
        if (grown == nullptr) return std::unexpected(HttpError::failed("out of memory"));
        (void)headers.release();
        // Appending to a non-empty list gives back the same head, so without the release above
        // this reset would free the list just extended.
        headers.reset(grown);
    }
    char error_buffer[CURL_ERROR_SIZE] = {};
    BodySink sink;

    // After everything it points to, so it is reset and back in the pool
    // before those go.
    PooledEasy easy = lease->agent->checkout(request.url);
    curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(easy.get(), CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, timeout_ms(request.timeout));
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());

    if (request.method == HttpMethod::Post) {
        curl_easy_setopt(easy.get(), CURLOPT_POST, 1L);
        // The explicit size lets the body hold zero bytes, where libcurl would otherwise stop
        // counting. POSTFIELDS does not copy the data, so the request must stay alive until the
        // transfer ends.
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, request.body.data());
    } else {
        curl_easy_setopt(easy.get(), CURLOPT_HTTPGET, 1L);
    }

    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &collect_body);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &sink);

    const CURLcode code = curl_easy_perform(easy.get());
    if (code != CURLE_OK) {
        // A stop by collect_body arrives here as a plain write error; only the flag tells it from
        // other failures.
        if (sink.too_large) {
            return std::unexpected(HttpError::failed("the response body is larger than 32 MiB"));
        }
        return std::unexpected(map_err(curl::classify(easy.get(), code, error_buffer), lease->route));
    }
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    return HttpResponse{static_cast<std::uint16_t>(status), std::move(sink.body)};
}

}  // namespace tolvarin::http
