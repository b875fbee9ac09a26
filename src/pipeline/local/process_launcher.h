#pragma once

#include "pipeline/local/server_launcher.h"

namespace tolvarin::pipeline::local {

// Starts the engine as a child process: standard input and output on the
// null device, standard error read line by line on a thread of its own for
// the announced port. The child is killed and reaped when its RunningServer
// goes. Holds no state.
class ProcessLauncher final : public ServerLauncher {
public:
    Result<std::unique_ptr<RunningServer>> start(const std::filesystem::path& executable,
                                                 const std::vector<std::string>& args) override;
};

}  // namespace tolvarin::pipeline::local
