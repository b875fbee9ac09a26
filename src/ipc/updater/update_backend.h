#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvarin::updater {

// A failure of the back-end, in its own words; the updater turns it into
// update_failed carrying this text.
using BackendError = std::string;

template <class T>
using BackendResult = std::expected<T, BackendError>;

// A newer version that the update host offers, with what is needed to fetch
// and check its package.
struct UpdateOffer {
    std::string version;
    std::string url;        // where the package is
    std::string signature;  // the package's minisign signature file, as text
};

// Called once per received piece: its length, and the package size when the
// server declared one.
using ChunkSeen = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;

// What the updater needs from the platform: ask, fetch, verify, replace and
// restart. The Linux back-end speaks to the update host; tests script one.
class UpdateBackend {
public:
    virtual ~UpdateBackend() = default;
    // Nothing when no newer version is offered.
    virtual BackendResult<std::optional<UpdateOffer>> check() = 0;
    // The whole package, verified against the build's public key.
    virtual BackendResult<std::string> download(const UpdateOffer& offer, const ChunkSeen& chunk) = 0;
    // Replaces the installed program with the package; all or nothing.
    virtual BackendResult<void> install(const UpdateOffer& offer, std::string_view package) = 0;
    // Starts the installed program anew in place of this process; in the
    // product it comes back only with the reason it could not.
    virtual BackendResult<void> restart() = 0;
    // The program is ending: a check or download waiting on the network
    // comes back at once with an error, and so does every later one. A
    // back-end that never waits long may leave it empty.
    virtual void cancel() {}
};

}  // namespace tolvarin::updater
