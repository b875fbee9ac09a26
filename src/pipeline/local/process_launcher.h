#pragma once

#include <memory>

#include "pipeline/local/server_launcher.h"
#include "pipeline/process/live_children.h"

namespace tolvarin::pipeline::local {

// Starts the engine as a child process: standard input and output on the
// null device, standard error read line by line on a thread of its own for
// the announced port. The child is killed and reaped when its RunningServer
// goes, and started through `children` when given, which ends it with the
// program.
class ProcessLauncher final : public ServerLauncher {
public:
    explicit ProcessLauncher(std::shared_ptr<process::LiveChildren> children = nullptr)
        : children_(std::move(children)) {}

    Result<std::unique_ptr<RunningServer>> start(const std::filesystem::path& executable,
                                                 const std::vector<std::string>& args) override;

private:
    const std::shared_ptr<process::LiveChildren> children_;
};

}  // namespace tolvarin::pipeline::local
