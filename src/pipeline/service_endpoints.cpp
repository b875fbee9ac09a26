#include "pipeline/service_endpoints.h"

namespace tolvarin {
namespace {

constexpr const char* kOpenAiBase = "https://api.openai.com";
constexpr const char* kAnthropicBase = "https://api.anthropic.com";
// PLACEHOLDER: the product's download host is not decided yet. The reserved
// .invalid name never resolves, so nothing is fetched from a stranger's host
// until the real one is filled in here.
constexpr const char* kDownloadHost = "https://downloads.tolvarin.invalid";

}  // namespace

ServiceEndpoints ServiceEndpoints::product() { return {kOpenAiBase, kAnthropicBase, kDownloadHost}; }

}  // namespace tolvarin
