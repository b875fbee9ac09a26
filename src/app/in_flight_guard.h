#pragma once

#include <filesystem>
#include <memory>

namespace tolvarin {

class AppCore;

// Keeps a recording folder in the core's in-flight set for as long as it
// lives: whatever ends its job (a normal end, an error, a job never run)
// destroys it, and the folder leaves the set. Holds only a weak reference,
// so it does nothing once the core is gone.
class InFlightGuard {
public:
    // `key` is the folder as the set holds it (folder_key).
    InFlightGuard(std::filesystem::path key, std::weak_ptr<AppCore> core)
        : key_(std::move(key)), core_(std::move(core)) {}
    InFlightGuard(InFlightGuard&& other) noexcept = default;
    InFlightGuard& operator=(InFlightGuard&&) = delete;
    InFlightGuard(const InFlightGuard&) = delete;
    InFlightGuard& operator=(const InFlightGuard&) = delete;
    ~InFlightGuard() { release(); }

private:
    void release();

    std::filesystem::path key_;
    std::weak_ptr<AppCore> core_;
};

}  // namespace tolvarin
