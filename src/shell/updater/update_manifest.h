#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/updater/update_backend.h"

namespace tolvarin::updater {

// The answer of the update endpoint. "204 No Content" means no update; a 200
// carries one JSON object:
//
//   {"version": "1.4.0", "url": "https://…/tolvarin-1.4.0-linux-x86_64",
//    "signature": "<the package's .minisig file, in Base64>", "notes": "…"}
//
// "notes" and any other member are ignored. The package is the program file
// itself (one executable with its pages built in), so installing is one
// atomic rename.
inline constexpr std::size_t kMaxManifest = 64 * 1024;

// The offer of a manifest body, or nothing when it offers a version that is
// not newer than `running`. The error says what is wrong with it.
std::expected<std::optional<UpdateOffer>, std::string> read_manifest(std::string_view body, std::string_view running);

// The name a release gives the package of `version` for this build, and that
// its signature's trusted comment must name ("file:<name>"):
// tolvarin-<version>-linux-<arch>. The version and address of a manifest are
// not signed; the name in the signature ties the bytes to the version offered
// and to this processor, so an older or a foreign package signed with the same
// key is refused.
std::string package_file_name(std::string_view version);

// The endpoint with its three placeholders filled: target "linux", the
// build's architecture and the running version.
std::string fill_endpoint(std::string_view endpoint, std::string_view running);

}  // namespace tolvarin::updater
