/*
 * Forwards calls to the core and drops the values it returns, as the controller's interface
 * carries only success or an error.
 */
#include "app/quick_core_adapter.h"

namespace tolvarin {

Result<void> QuickCoreAdapter::start() {
    TRY(core_->start());
    return {};
}

Result<void> QuickCoreAdapter::start_with(std::string_view project, RecordingType kind) {
    TRY(core_->start_with(project, kind));
    return {};
}

Result<void> QuickCoreAdapter::stop() {
    TRY(core_->stop());
    return {};
}

}  // namespace tolvarin
