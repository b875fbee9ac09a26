#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/error/result.h"

namespace tolvarin {

// A piece of work for a thread of its own. Owned by exactly one holder: what
// it captures (an in-flight guard, say) is destroyed with it, whether it ran
// or not.
using Job = std::move_only_function<void()>;

// Runs a job on a thread of its own and returns at once. When no thread can
// be had, the job is destroyed without running and the answer is the error
// spawn_failed(), never a crash.
using Spawn = std::function<Result<void>(Job)>;

inline constexpr std::string_view kSpawnFailed = "failed to spawn thread";

inline AppError spawn_failed() { return AppError::io(std::string(kSpawnFailed)); }

// What a job that ended by an exception shows: its thread caught it, and the
// exception's own text may hold anything.
inline constexpr std::string_view kTaskFailed = "background task failed";

inline AppError task_failed() { return AppError::io(std::string(kTaskFailed)); }

}  // namespace tolvarin
