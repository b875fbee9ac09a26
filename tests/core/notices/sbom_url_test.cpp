/*
 * Pins the SBOM download address: host, platform folder and version, then a file name that repeats
 * the version and ends with the build's architecture.
 */
#include "core/notices/sbom_url.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvarin::notices {
namespace {

TEST(SbomUrl, PlatformVersionAndFileNameUnderTheDownloadHost) {
    const std::string arch(kBuildArch);
    EXPECT_EQ(sbom_url("https://downloads.example", "1.2.3"),
              "https://downloads.example/linux/1.2.3/Tolvarin-1.2.3-linux-" + arch + "-sbom.spdx.json");
    EXPECT_TRUE(arch == "x86_64" || arch == "aarch64");
}

}  // namespace
}  // namespace tolvarin::notices
