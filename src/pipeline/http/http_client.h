#pragma once

#include <expected>

#include "pipeline/http/http_error.h"
#include "pipeline/http/http_request.h"

namespace tolvarin::http {

// The one way the back-ends reach an HTTP service. Blocking; callable from
// any thread at the same time.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual std::expected<HttpResponse, HttpError> send(const HttpRequest& request) = 0;
};

}  // namespace tolvarin::http
