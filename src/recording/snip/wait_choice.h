#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/sync/channel.h"
#include "recording/screenshots/screenshot_records.h"
#include "recording/snip/msg.h"

namespace tolvarin::snip {

// Waits for the user's choice in session `id`; both times count from the
// start of the wait. The overlay is shown (`show`) once its page reports the
// frozen image on screen, or when `first_wait` passes without that report,
// so a page that never reports still lets the user choose. Answers the
// chosen area, or nothing when the user cancelled, `deadline` passed or the
// channel closed (a newer session began). Messages of other sessions are
// ignored.
std::optional<SnipArea> wait_choice(channel::Receiver<Msg>& messages, std::uint32_t id,
                                    std::chrono::milliseconds first_wait, std::chrono::milliseconds deadline,
                                    const std::function<void()>& show);

}  // namespace tolvarin::snip
