/*
 * Sets libcurl up once per process and makes request handles on top of that; when either step
 * fails it prints a line and aborts, so callers need no error path.
 */
#include "pipeline/http/curl_handles.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tolvarin::http::curl {

void ensure_initialised() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            std::fputs("libcurl could not be initialised\n", stderr);
            std::abort();
        }
    });
}

Easy new_easy() {
    ensure_initialised();
    Easy easy(curl_easy_init());
    if (!easy) {
        std::fputs("libcurl could not create a request handle\n", stderr);
        std::abort();
    }
    return easy;
}

}  // namespace tolvarin::http::curl
