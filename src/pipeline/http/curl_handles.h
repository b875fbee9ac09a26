#pragma once

#include <curl/curl.h>

#include <memory>

// Owners of the libcurl handles. Internal to the HTTP layer: nothing outside
// src/pipeline includes libcurl.
namespace tolvarin::http::curl {

// libcurl's process set-up; cheap after the first call, safe from any thread.
void ensure_initialised();

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
using Multi = std::unique_ptr<CURLM, MultiDeleter>;

// A text libcurl allocated.
struct FreeDeleter {
    void operator()(char* p) const { curl_free(p); }
};
using String = std::unique_ptr<char, FreeDeleter>;

// A fresh easy handle; never null (allocation failure aborts like any other
// out-of-memory).
Easy new_easy();

}  // namespace tolvarin::http::curl
