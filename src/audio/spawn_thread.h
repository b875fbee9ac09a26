#pragma once

#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace tolvarin::audio {

inline constexpr const char* kSpawnFailed = "failed to spawn thread";

// Starts a thread, or answers nothing when the system refuses one. The
// callable, and what it owns, is destroyed on failure.
template <class F>
std::optional<std::thread> spawn_thread(F&& body) {
    try {
        return std::thread(std::forward<F>(body));
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

}  // namespace tolvarin::audio
