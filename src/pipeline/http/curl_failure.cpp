/*
 * Sorts one failed transfer by testing for a timeout, then the CONNECT status, then the result
 * code. A failure that matches none of them keeps the default kind and still carries a text.
 */
#include "pipeline/http/curl_failure.h"

namespace tolvarin::http::curl {

TransportFailure classify(CURL* easy, CURLcode code, const char* error_buffer) {
    TransportFailure failure;
    // The buffer stays empty when libcurl has no detail to add; the code's general description
    // then fills in.
    failure.text = (error_buffer != nullptr && error_buffer[0] != '\0') ? error_buffer : curl_easy_strerror(code);

    long connect_code = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connect_code);

    // Tested first, so a timeout stays one whatever the proxy answered before it.
    if (code == CURLE_OPERATION_TIMEDOUT) {
        failure.kind = TransportFailure::Kind::Timeout;
    } else if (connect_code >= 300) {
        failure.kind = TransportFailure::Kind::TunnelRefused;
        failure.tunnel_status = static_cast<int>(connect_code);
    } else if (code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_RESOLVE_HOST) {
        // libcurl reports a SOCKS proxy's own name as a host.
        failure.kind = TransportFailure::Kind::HostNotFound;
    } else if (code == CURLE_COULDNT_CONNECT) {
        failure.kind = TransportFailure::Kind::Connect;
        long os_error = 0;
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_error);
        failure.os_error = static_cast<int>(os_error);
    }
    return failure;
}

}  // namespace tolvarin::http::curl
