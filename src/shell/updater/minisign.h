#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tolvarin::updater {

// A minisign public key: Ed25519 with the 8-byte id that signatures name.
struct MinisignKey {
    std::array<std::uint8_t, 8> id{};
    std::array<std::uint8_t, 32> key{};
};

// Reads a minisign public key file ("untrusted comment: …" and the key line),
// or the key line alone. The error says what is wrong, never the key.
std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view file);

// The same file given as one line of Base64, as the build setting holds it.
std::expected<MinisignKey, std::string> parse_minisign_key_base64(std::string_view base64);

// Checks a minisign signature file over `message`: the key id, the signature
// (over the bytes, or over their BLAKE2b-512 hash for the prehashed form) and
// the global signature over the signature and the trusted comment, so that a
// changed comment fails as a changed file does. Answers the trusted comment,
// which the key vouches for as much as for the bytes.
std::expected<std::string, std::string> minisign_verify(const MinisignKey& key, std::string_view signature_file,
                                                        std::string_view message);

// The name a trusted comment gives the signed file: its one "file:" field
// ("timestamp:1718000000\tfile:tolvarin-1.4.0-linux-x86_64", fields apart by
// tabs or spaces, as minisign writes it). None when there is no such field
// or more than one.
std::optional<std::string> signed_file_name(std::string_view trusted_comment);

}  // namespace tolvarin::updater
