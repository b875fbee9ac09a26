#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error/result.h"

namespace tolvarin::pipeline::local {

// A started engine server. Dropping it stops the server.
class RunningServer {
public:
    virtual ~RunningServer() = default;
    // True while the server process has not ended; an error in asking
    // counts as ended.
    virtual bool alive() = 0;
    // The port the server announced in its log, once it has.
    virtual std::optional<std::uint16_t> port() const = 0;
};

// Starts engine servers. Shared by every job.
class ServerLauncher {
public:
    virtual ~ServerLauncher() = default;
    virtual Result<std::unique_ptr<RunningServer>> start(const std::filesystem::path& executable,
                                                         const std::vector<std::string>& args) = 0;
};

}  // namespace tolvarin::pipeline::local
