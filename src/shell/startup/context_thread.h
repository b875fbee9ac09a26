#pragma once

#include "core/error/result.h"
#include "shell/config/app_context.h"

namespace tolvarin::shell {

// The context is built on a thread of its own with a large stack (its
// tables are built by deep recursion in debug builds); joined before the
// answer. Exits with 101 when the thread cannot be had.
inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

Result<AppContext> build_context_on_thread(const AssetTable& assets);

}  // namespace tolvarin::shell
