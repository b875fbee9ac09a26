/*
 * Keeps the fixed list of menu command ids and answers membership by a linear search.
 */
#include "ipc/commands/menu_commands.h"

#include <algorithm>
#include <array>

namespace tolvarin::ipc {

namespace {

// The size must follow the list: too small does not compile, too large leaves empty ids that match
// empty text.
constexpr std::array<std::string_view, 15> kIds{
    "settings",    "about",        "check-updates",    "close-window",   "quit-app",
    "welcome",     "new-project",  "import-audio",     "toggle-recording", "kind:meeting",
    "kind:brainstorm", "kind:prompt", "zoom-in",       "zoom-out",       "zoom-reset",
};

}  // namespace

bool is_menu_command(std::string_view id) { return std::ranges::find(kIds, id) != kIds.end(); }

std::span<const std::string_view> menu_command_ids() { return kIds; }

}  // namespace tolvarin::ipc
