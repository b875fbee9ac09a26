#include "core/platform/signals.h"
#include "shell/assets/asset_table.h"
#include "shell/startup/run.h"

int main(int argc, char** argv) {
    tolvarin::process::ignore_sigpipe();
    return tolvarin::shell::run(argc, argv, tolvarin::shell::embedded_asset_table());
}
