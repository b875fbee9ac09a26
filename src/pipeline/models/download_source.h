#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pipeline/http/http_error.h"

namespace tolvarin::whisper_model {

// The body of a download, read piece by piece.
class BodyReader {
public:
    virtual ~BodyReader() = default;
    // Fills the start of `into` and answers how many bytes; 0 at the end.
    virtual std::expected<std::size_t, http::HttpError> read(std::span<char> into) = 0;

    // Whether the reader computes the SHA-256 of the body itself, from the
    // bytes as they arrive, sparing the caller a copy into a digest of its own.
    virtual bool hashes_body() const { return false; }
    // With hashes_body, once read has answered 0: the digest of every byte
    // handed out, 64 lower-case hexadecimal digits.
    virtual std::string body_digest() { return {}; }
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
    // The program is ending: every request of this source fails at once,
    // those waiting for their answer or their body and those asked later.
    // A source whose requests never wait long may leave it empty.
    virtual void cancel() {}
};

}  // namespace tolvarin::whisper_model
