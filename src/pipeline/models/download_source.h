#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "pipeline/http/http_error.h"

namespace tolvarin::whisper_model {

// The body of a download, read piece by piece.
class BodyReader {
public:
    virtual ~BodyReader() = default;
    // Fills the start of `into` and answers how many bytes; 0 at the end.
    virtual std::expected<std::size_t, http::HttpError> read(std::span<char> into) = 0;
};

struct DownloadResponse {
    std::uint16_t status = 0;
    std::optional<std::uint64_t> length;  // the body length the response declares
    std::unique_ptr<BodyReader> body;
};

// Where model files come from.
class DownloadSource {
public:
    virtual ~DownloadSource() = default;
    virtual std::expected<DownloadResponse, http::HttpError> get(std::string_view url) = 0;
};

}  // namespace tolvarin::whisper_model
