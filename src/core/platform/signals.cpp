/*
 * Sets the SIGPIPE action to ignore, which programs started by exec inherit unless reset.
 */
#include "core/platform/signals.h"

#include <csignal>

namespace tolvarin::process {

void ignore_sigpipe() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace tolvarin::process
