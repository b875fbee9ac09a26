#include "core/notices/sbom_url.h"

namespace tolvarin::notices {

std::string sbom_url(std::string_view download_base, std::string_view version) {
    std::string url(download_base);
    url += '/';
    url += kSbomPlatform;
    url += '/';
    url += version;
    url += "/Tolvarin-";
    url += version;
    url += '-';
    url += kSbomPlatform;
    url += '-';
    url += kBuildArch;
    url += "-sbom.spdx.json";
    return url;
}

}  // namespace tolvarin::notices
