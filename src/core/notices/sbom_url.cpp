/*
 * Joins fixed parts and the caller's version into text; the address takes its last segment from
 * sbom_file_name, so both spell the name alike.
 */
#include "core/notices/sbom_url.h"

namespace tolvarin::notices {

std::string sbom_file_name(std::string_view version) {
    std::string name = "Tolvarin-";
    name += version;
    name += '-';
    name += kSbomPlatform;
    name += '-';
    name += kBuildArch;
    name += "-sbom.spdx.json";
    return name;
}

std::string sbom_url(std::string_view download_base, std::string_view version) {
    std::string url(download_base);
    // Added unconditionally: a base that already ended in "/" would give "//linux".
    url += '/';
    url += kSbomPlatform;
    url += '/';
    url += version;
    url += '/';
    url += sbom_file_name(version);
    return url;
}

}  // namespace tolvarin::notices
