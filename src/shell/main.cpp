#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/signals.h"
#include "shell/assets/asset_table.h"
#include "shell/config/app_identity.h"
#include "shell/startup/launch_actions.h"
#include "shell/startup/run.h"
#include "shell/startup/wait_policy.h"

namespace {

using namespace tolvarin::shell;

constexpr int kBadArgument = 2;
constexpr int kRefused = 1;

// A shortcut's launch is answered here, before the toolkit and the rest of
// the program start: the desktop runs one for every key press.
std::optional<int> answered_launch(const std::vector<std::string>& args) {
    if (auto refused = launch::refused_argument(args)) {
        std::fprintf(stderr, "%s\n", refused->c_str());
        return kBadArgument;
    }
    const auto action = launch::requested_action(args);
    if (!action) return std::nullopt;
    const launch::HandOver handed = launch::hand_over(*action, kIdentifier);
    if (handed.status) {
        if (!handed.message.empty()) std::fprintf(stderr, "%s\n", handed.message.c_str());
        return handed.status;
    }
    // Nothing runs. The toggle starts the program, which then runs it; a
    // screenshot has no recording to go into.
    if (*action == launch::Action::Screenshot) {
        std::fprintf(stderr, "Tolvarin: No recording is in progress (Tolvarin is not running)\n");
        return kRefused;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    // OpenMP has read its wait policy; what this program starts does not
    // inherit it.
    tolvarin_wait_policy_take_back();
    if (auto status = answered_launch(std::vector<std::string>(argv + 1, argv + argc))) return *status;
    tolvarin::process::ignore_sigpipe();
    return run(argc, argv, embedded_asset_table());
}
