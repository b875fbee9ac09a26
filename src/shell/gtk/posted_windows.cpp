/*
 * Wraps window work in closures and hands them to the WindowPoster, while the active check reads
 * the poster's facts directly.
 */
#include "shell/gtk/posted_windows.h"

namespace tolvarin::shell {

// The closure keeps its own copy of the name, since a string_view keeps no text alive.
void PostedWindows::emit_all(std::string_view event, std::string payload_json) {
    (void)poster_.post([event = std::string(event), payload = std::move(payload_json)](WebWindows& w, WindowOps&) {
        w.emit_all(event, payload);
    });
}

void PostedWindows::show_main() {
    (void)poster_.post([](WebWindows&, WindowOps& ops) { ops.show_main(); });
}

bool PostedWindows::main_window_active() {
    auto facts = poster_.facts(kMainWindow);
    return facts && facts->visible && facts->focused;
}

Result<void> PostedWindows::emit_import_offer() {
    return poster_.post([](WebWindows& w, WindowOps&) { w.emit_all(kImportOfferEvent, "null"); });
}

}  // namespace tolvarin::shell
