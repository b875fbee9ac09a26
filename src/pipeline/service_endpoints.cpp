#include "pipeline/service_endpoints.h"

#include "pipeline/models/model_spec.h"
#include "pipeline/product_hosts.h"

namespace tolvarin {
namespace {

constexpr const char* kOpenAiBase = "https://api.openai.com";
constexpr const char* kAnthropicBase = "https://api.anthropic.com";
// PLACEHOLDER: the product's download host is not decided yet. The reserved
// .invalid name never resolves, so nothing is fetched from a stranger's host
// until the real one is filled in here.
constexpr const char* kDownloadHost = "https://downloads.tolvarin.invalid";

}  // namespace

std::string_view address_origin(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return url;
    const std::size_t path = url.find('/', scheme_end + 3);
    return path == std::string_view::npos ? url : url.substr(0, path);
}

ServiceEndpoints ServiceEndpoints::product() {
    // The models the program downloads decide which host the connection
    // test asks: the one a download would really need.
    const std::string models(address_origin(whisper_model::ModelSpec::pinned_set().front().url));
    return {kOpenAiBase, kAnthropicBase, models};
}

std::string product_download_host() { return kDownloadHost; }

}  // namespace tolvarin
