#pragma once

#include <string_view>

#include "core/error/app_error.h"
#include "pipeline/http/http_error.h"

namespace tolvarin::pipeline {

// A cloud request that got no answer: "{provider}: network error (timeout)"
// or "(transport)", or "{provider}: " and the proxy's explanation. The
// transport's own text is left out: it can hold addresses and details that
// mean nothing to the user.
AppError network_failure(std::string_view provider, const http::HttpError& error);

}  // namespace tolvarin::pipeline
