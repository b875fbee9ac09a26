/*
 * Counts ends in a row to pick the next pause.
 */
#include "shell/gtk/page_restarts.h"

namespace tolvarin::shell {

std::optional<std::chrono::milliseconds> PageRestarts::ended(Clock::time_point now) {
    if (loaded_at_ && now - *loaded_at_ >= kSteady) ends_ = 0;
    // Otherwise an end before the next load could pass for a steady run.
    loaded_at_.reset();
    if (ends_ >= kPauses.size()) return std::nullopt;
    return kPauses[ends_++];
}

}  // namespace tolvarin::shell
