#pragma once

#include <openssl/evp.h>

#include <array>
#include <string>
#include <string_view>

namespace tolvarin::test {

// The hash source of a script, computed here independently of the generator.
inline std::string expected_script_hash(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    std::array<unsigned char, 64> text{};
    int n = EVP_EncodeBlock(text.data(), digest.data(), static_cast<int>(length));
    return "'sha256-" + std::string(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(n)) + "'";
}

}  // namespace tolvarin::test
