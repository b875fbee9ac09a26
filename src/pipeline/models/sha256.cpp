/*
 * Computes a SHA-256 digest through OpenSSL: the constructor starts it, update() adds bytes in
 * order, and hex_digest() ends it, after which no more may be added. Any OpenSSL failure aborts
 * the process, so callers have no error to handle.
 */
#include "pipeline/models/sha256.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

namespace tolvarin::whisper_model {
namespace {

[[noreturn]] void digest_failed() {
    std::fputs("SHA-256 is not available\n", stderr);
    std::abort();
}

}  // namespace

struct Sha256::Context {
    struct Free {
        void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> ctx{EVP_MD_CTX_new()};
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    if (!context_->ctx || EVP_DigestInit_ex(context_->ctx.get(), EVP_sha256(), nullptr) != 1) digest_failed();
}

// Defined here because destroying the unique_ptr needs the complete Context.
Sha256::~Sha256() = default;

void Sha256::update(std::span<const char> bytes) {
    if (EVP_DigestUpdate(context_->ctx.get(), bytes.data(), bytes.size()) != 1) digest_failed();
}

std::string Sha256::hex_digest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->ctx.get(), digest, &length) != 1) digest_failed();
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    // High half first: byte 0x3F gives "3f", and 32 bytes give 64 digits.
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0xF];
    }
    return hex;
}

}  // namespace tolvarin::whisper_model
