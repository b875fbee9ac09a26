#pragma once

#include <curl/curl.h>

#include "pipeline/http/transport_failure.h"

namespace tolvarin::http::curl {

// Sorts a failed transfer of `easy` by what libcurl reports: its result code,
// the proxy's answer to CONNECT and the errno of a failed connection. The
// proxy's refusal is read from the CONNECT status, never from the text.
TransportFailure classify(CURL* easy, CURLcode code, const char* error_buffer);

}  // namespace tolvarin::http::curl
