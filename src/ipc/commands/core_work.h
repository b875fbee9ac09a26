#pragma once

#include <memory>
#include <tuple>
#include <utility>

#include "app/app_core.h"
#include "ipc/commands/command_frame.h"

namespace tolvarin::ipc {

// The shape of most commands: the shared core, then the JSON keys decoded
// in signature order, then `work(core, args...)` on a blocking worker with
// its result as the answer. A missing core or a refused key is answered here.
template <class... T, class Work, class... Keys>
void core_work(CommandTask& task, Work work, Keys... keys) {
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    std::tuple<T...> args;
    if constexpr (sizeof...(T) > 0) {
        auto decoded = task.decode<T...>(keys...);
        if (!decoded) return;
        args = std::move(*decoded);
    }
    run_blocking(task.rt, std::move(task.respond),
                 [core = *core, args = std::move(args), work = std::move(work)]() mutable {
                     return std::apply([&](auto&... a) { return work(*core, a...); }, args);
                 });
}

}  // namespace tolvarin::ipc
