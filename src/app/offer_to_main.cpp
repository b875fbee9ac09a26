/*
 * Shows the window first, then emits the offer, ignoring failure.
 */
#include "app/offer_to_main.h"

namespace tolvarin {

void offer_to_main(MainWindowShell& shell) {
    shell.show_main();
    (void)shell.emit_import_offer();
}

}  // namespace tolvarin
