#pragma once

#include "shell/assets/asset_table.h"

namespace tolvarin::shell {

// The whole program: builds the application context, starts (or reaches)
// the single instance on the session bus, runs the setup step and the main
// loop. Answers the process's exit status: 0 after a quit, 101 when start-up
// fails.
int run(int argc, char** argv, const AssetTable& assets);

}  // namespace tolvarin::shell
