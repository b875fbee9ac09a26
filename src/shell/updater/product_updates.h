#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ipc/updater/updates.h"
#include "pipeline/proxy/network.h"

namespace tolvarin::updater {

// The updater of this build, for the composition root: the Linux back-end
// on the build's update endpoint and public key, along the process's proxy
// routes, replacing the running program file and starting it again with
// `args`. `emit` sends "update-status" to every window; `before_requests`
// is given the update endpoint before each check and download sends.
std::shared_ptr<Updates> product_updates(std::shared_ptr<proxy::Network> network, std::vector<std::string> args,
                                         std::function<void(const ipc::UpdateStatus&)> emit,
                                         std::function<void(const std::string&)> before_requests);

}  // namespace tolvarin::updater
