#include <cstdlib>

#include "core/platform/signals.h"
#include "shell/assets/asset_table.h"
#include "shell/startup/run.h"

namespace {

// whisper.cpp's threads wait for each other through OpenMP, whose threads
// by default spin at every barrier. On a busy desktop a spinning thread
// takes the core its preempted partner needs, and a transcription that
// takes seconds on a quiet machine takes minutes. OpenMP reads its settings
// once, when its library is loaded, before main; the program's pre-init
// functions run earlier still. A choice the user made stays.
void prefer_passive_waits(int, char**, char**) { setenv("OMP_WAIT_POLICY", "passive", 0); }

[[gnu::used, gnu::section(".preinit_array")]] void (*const passive_waits)(int, char**, char**) = prefer_passive_waits;

}  // namespace

int main(int argc, char** argv) {
    tolvarin::process::ignore_sigpipe();
    return tolvarin::shell::run(argc, argv, tolvarin::shell::embedded_asset_table());
}
