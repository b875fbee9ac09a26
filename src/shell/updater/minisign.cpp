/*
 * Reads minisign public keys and checks signature files with libsodium. Key and signature lines
 * share one layout once decoded from Base64: a 2-byte algorithm tag, an 8-byte key id, then the
 * key or signature itself. minisign_verify() returns the trusted comment only after both
 * signatures match, and signed_file_name() then picks the file name out of it. Apply the latter
 * only to a comment that came through the former.
 */
#include "shell/updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace tolvarin::updater {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kUntrusted = "untrusted comment:";
// The closing space belongs to the prefix, so it is left out of the comment that is returned and
// verified.
constexpr std::string_view kTrusted = "trusted comment: ";
// Algorithm tags: Ed25519 over the message, or over its BLAKE2b-512 hash.
constexpr std::string_view kPlain = "Ed";
constexpr std::string_view kHashed = "ED";
// 2 + 8 + 32 = 42 bytes for a key line, and 2 + 8 + 64 = 74 for a signature line.
constexpr std::size_t kKeyLine = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSignatureLine = 2 + 8 + crypto_sign_BYTES;

bool ready() {
    // The static runs sodium_init() once, even with several threads. It answers 0 on the first
    // start and 1 when already started, and both count as ready.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

std::optional<Bytes> from_base64(std::string_view text) {
    // Four characters hold three bytes, and the extra 3 leaves room for an incomplete last group.
    // A 56-character key line gets a 45-byte buffer and fills 42 of it.
    Bytes out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, the decoder may succeed after stopping at a foreign character, so the
    // pointer must also have reached the end of the text. No characters are skipped, not even
    // spaces.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

std::string_view trim_line_end(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// The lines of a file, without their endings; a last empty line is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // For the last line `end` may be npos, and substr() then takes all that is left.
        lines.push_back(trim_line_end(text.substr(0, end)));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Reads two bytes without a check, so callers test the size of the line first.
std::string_view tag_of(const Bytes& line) { return {reinterpret_cast<const char*>(line.data()), 2}; }

}  // namespace

std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view file) {
    std::vector<std::string_view> lines = lines_of(file);
    if (!lines.empty() && lines.front().starts_with(kUntrusted)) lines.erase(lines.begin());
    if (lines.empty()) return std::unexpected("the public key is empty");
    std::optional<Bytes> raw = from_base64(lines.front());
    // The order matters: the size is settled before tag_of() looks at the bytes.
    if (!raw || raw->size() != kKeyLine || tag_of(*raw) != kPlain) {
        return std::unexpected("the public key is not a minisign Ed25519 key");
    }
    MinisignKey key;
    std::copy_n(raw->begin() + 2, key.id.size(), key.id.begin());
    std::copy_n(raw->begin() + 10, key.key.size(), key.key.begin());
    return key;
}

std::expected<MinisignKey, std::string> parse_minisign_key_base64(std::string_view base64) {
    // Only the outer layer is decoded here; the key line inside is Base64 again and is decoded by
    // parse_minisign_key().
    std::optional<Bytes> file = from_base64(trim_line_end(base64));
    if (!file) return std::unexpected("the public key is not Base64");
    return parse_minisign_key(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

std::expected<std::string, std::string> minisign_verify(const MinisignKey& key, std::string_view signature_file,
                                                        std::string_view message) {
    if (!ready()) return std::unexpected("the signature library could not start");
    const std::vector<std::string_view> lines = lines_of(signature_file);
    if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
        return std::unexpected("the signature is not a minisign signature");
    }
    std::optional<Bytes> signature = from_base64(lines[1]);
    std::optional<Bytes> global = from_base64(lines[3]);
    if (!signature || signature->size() != kSignatureLine || !global || global->size() != crypto_sign_BYTES) {
        return std::unexpected("the signature is not a minisign signature");
    }
    const std::string_view tag = tag_of(*signature);
    if (tag != kPlain && tag != kHashed) return std::unexpected("the signature uses an unknown algorithm");
    // The id only selects the error text early; it proves nothing, and the signature check below
    // decides.
    if (!std::equal(key.id.begin(), key.id.end(), signature->begin() + 2)) {
        return std::unexpected("the package is signed with another key");
    }
    const std::uint8_t* sig = signature->data() + 10;

    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    if (tag == kHashed) {
        crypto_generichash(hash.data(), hash.size(), bytes, message.size(), nullptr, 0);
        // From here `bytes` points into `hash`, so the array has to live until the check is done,
        // and the length becomes 64 instead of the message's.
        bytes = hash.data();
    }
    const std::size_t length = tag == kHashed ? hash.size() : message.size();
    if (crypto_sign_verify_detached(sig, bytes, length, key.key.data()) != 0) {
        return std::unexpected("the package's signature does not match");
    }

    // The global signature binds the trusted comment to this signature.
    const std::string_view comment = lines[2].substr(kTrusted.size());
    // The signed bytes are the 64 of the signature, without tag and id, followed by the comment
    // without its prefix or line ending.
    Bytes signed_comment(sig, sig + crypto_sign_BYTES);
    signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
    if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(), key.key.data()) !=
        0) {
        return std::unexpected("the signature's trusted comment does not match");
    }
    return std::string(comment);
}

std::optional<std::string> signed_file_name(std::string_view trusted_comment) {
    constexpr std::string_view kFile = "file:";
    std::optional<std::string> name;
    while (!trusted_comment.empty()) {
        const std::size_t start = trusted_comment.find_first_not_of(" \t");
        if (start == std::string_view::npos) break;
        trusted_comment.remove_prefix(start);
        // The last field has no blank after it; the npos is brought down to the size so that
        // remove_prefix() stays within the text.
        const std::size_t end = std::min(trusted_comment.find_first_of(" \t"), trusted_comment.size());
        const std::string_view field = trusted_comment.substr(0, end);
        trusted_comment.remove_prefix(end);
        if (!field.starts_with(kFile)) continue;
        // Two names leave it open which one is meant, so "file:a file:b" gives none.
        if (name) return std::nullopt;
        // A bare "file:" gives an empty name, which differs from none.
        name = std::string(field.substr(kFile.size()));
    }
    return name;
}

}  // namespace tolvarin::updater
