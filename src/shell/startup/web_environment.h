#pragma once

#include <filesystem>

namespace tolvarin::shell {

// How the web views run, from the environment. The defaults are the
// product's; the variables exist for tests and for debugging pages:
//   TOLVARIN_WEB_SANDBOX=0    no sandbox for the web process (a container
//                             without user namespaces cannot make one)
//   TOLVARIN_WEB_CONSOLE=1    page console messages on standard output
//   TOLVARIN_WEB_INSPECTOR=1  the web inspector in the context menu
//   TOLVARIN_SNAPSHOT_DIR=DIR a PNG of each page once it has loaded and
//                             each time its window is shown
struct WebEnvironment {
    bool sandbox = true;
    bool console = false;
    bool developer_extras = false;
    std::filesystem::path snapshots;
};

WebEnvironment web_environment();

}  // namespace tolvarin::shell
