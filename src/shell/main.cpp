#include <cstdio>

#include "core/platform/signals.h"

// The desktop shell (windows, tray, shortcuts) is not part of this build yet;
// the program says so and ends cleanly.
int main() {
    tolvarin::process::ignore_sigpipe();
    std::puts("Tolvarin: the desktop application is not available in this build yet.");
    return 0;
}
