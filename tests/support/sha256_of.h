#pragma once

#include <string>
#include <string_view>

#include "pipeline/models/sha256.h"

namespace tolvarin::test {

// The hex SHA-256 of some bytes, as a model file's pinned digest is written.
inline std::string sha256_of(std::string_view bytes) {
    whisper_model::Sha256 digest;
    digest.update(bytes);
    return digest.hex_digest();
}

}  // namespace tolvarin::test
