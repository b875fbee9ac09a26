#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ipc/updater/update_backend.h"
#include "pipeline/models/download_source.h"
#include "pipeline/proxy/network.h"

namespace tolvarin::updater {

// The package is held in memory whole; a bigger one is refused.
inline constexpr std::uint64_t kMaxPackage = 512ull * 1024 * 1024;

struct LinuxUpdaterConfig {
    // The endpoint with its {{target}}, {{arch}} and {{current_version}}
    // placeholders, an https URL.
    std::string endpoint;
    std::string running_version;
    // The build's minisign public key file as one line of Base64.
    std::string public_key;
    // The installed program file that an update replaces, and how it is
    // started again.
    std::filesystem::path program;
    std::vector<std::string> restart_args;
};

// The updater back-end of the Linux build: the manifest from the update
// host, the package fetched over HTTPS along the proxy route of the process
// and checked with minisign, then put in place of the program file.
class LinuxUpdateBackend final : public UpdateBackend {
public:
    // `exec` replaces the process and comes back only with the reason it
    // could not; tests record the call instead.
    using Exec = std::function<std::string(const std::filesystem::path&, const std::vector<std::string>&)>;

    LinuxUpdateBackend(LinuxUpdaterConfig config, std::shared_ptr<whisper_model::DownloadSource> source,
                       std::shared_ptr<const proxy::Network> network, Exec exec);

    BackendResult<std::optional<UpdateOffer>> check() override;
    BackendResult<std::string> download(const UpdateOffer& offer, const ChunkSeen& chunk) override;
    BackendResult<void> install(const UpdateOffer& offer, std::string_view package) override;
    BackendResult<void> restart() override;
    void cancel() override;

private:
    // Fails when the proxy routed for the update host is not a usable URL.
    BackendResult<void> proxy_usable() const;

    LinuxUpdaterConfig config_;
    std::shared_ptr<whisper_model::DownloadSource> source_;
    std::shared_ptr<const proxy::Network> network_;
    Exec exec_;
};

}  // namespace tolvarin::updater
