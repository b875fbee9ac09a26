#include <cstdio>

// The desktop shell (windows, tray, shortcuts) is not part of this build yet;
// the program says so and ends cleanly.
int main() {
    std::puts("Tolvarin: the desktop application is not available in this build yet.");
    return 0;
}
