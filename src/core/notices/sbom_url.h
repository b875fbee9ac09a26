#pragma once

#include <string>
#include <string_view>

namespace tolvarin::notices {

// The platform and CPU of this build as the published file names spell them.
inline constexpr std::string_view kSbomPlatform = "linux";
#if defined(__x86_64__)
inline constexpr std::string_view kBuildArch = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kBuildArch = "aarch64";
#else
#error "Tolvarin is built for x86_64 or aarch64 only"
#endif

// Where the bill of materials of `version` is published:
// <download_base>/linux/<version>/Tolvarin-<version>-linux-<arch>-sbom.spdx.json.
// `download_base` is the download host's address without a final "/", the
// one the model downloads use.
// The name the bill of materials of `version` is published and saved under:
// Tolvarin-<version>-linux-<arch>-sbom.spdx.json.
std::string sbom_file_name(std::string_view version);

std::string sbom_url(std::string_view download_base, std::string_view version);

}  // namespace tolvarin::notices
