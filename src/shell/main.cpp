#include <cstdlib>

#include "core/platform/signals.h"
#include "shell/assets/asset_table.h"
#include "shell/startup/run.h"

int main(int argc, char** argv) {
    // whisper.cpp's and llama.cpp's threads wait for each other through
    // OpenMP, whose threads by default spin at every barrier: on a busy
    // desktop a spinning thread takes the core its preempted partner needs,
    // and a transcription that takes seconds takes minutes. OpenMP reads the
    // setting when its library loads, before main, so the desktop entry and
    // the login item start the program with it; set here, it reaches the
    // engines the program starts. A choice the user made stays.
    setenv("OMP_WAIT_POLICY", "passive", 0);
    tolvarin::process::ignore_sigpipe();
    return tolvarin::shell::run(argc, argv, tolvarin::shell::embedded_asset_table());
}
