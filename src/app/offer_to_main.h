#pragma once

#include "app/main_window_shell.h"

namespace tolvarin {

// Brings the main window up and tells every window that files wait to be
// imported (the core keeps the offered paths). For files opened with the
// application. An event that cannot be emitted is dropped.
void offer_to_main(MainWindowShell& shell);

}  // namespace tolvarin
