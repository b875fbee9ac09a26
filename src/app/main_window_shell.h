#pragma once

#include <string_view>

#include "core/error/result.h"

namespace tolvarin {

// The event that tells every window that files wait to be imported; it
// carries no payload.
inline constexpr std::string_view kImportOfferEvent = "import-offer";

// The part of the application shell that offering files for import needs.
class MainWindowShell {
public:
    virtual ~MainWindowShell() = default;
    // Un-minimises, shows and focuses the main window. Never fails.
    virtual void show_main() = 0;
    // Emits kImportOfferEvent with an empty payload to every window.
    virtual Result<void> emit_import_offer() = 0;
};

}  // namespace tolvarin
