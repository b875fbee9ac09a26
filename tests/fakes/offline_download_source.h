#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "pipeline/models/download_source.h"

namespace tolvarin::test {

// A download source without a network: every request fails as a transport
// failure, and is counted.
class OfflineDownloadSource final : public whisper_model::DownloadSource {
public:
    std::expected<whisper_model::DownloadResponse, http::HttpError> get(std::string_view) override {
        ++requests_;
        return std::unexpected(http::HttpError::failed("offline"));
    }

    int requests() const { return requests_.load(); }

private:
    std::atomic<int> requests_{0};
};

}  // namespace tolvarin::test
