#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/shortcut/accelerator.h"
#include "core/shortcut/registrar.h"

namespace tolvarin::test {

// The system's hotkey table as one program sees it: combinations another
// program holds are refused, ours are kept, and every call is counted.
class FakeRegistrar final : public shortcut::Registrar {
public:
    // A registrar where another program holds `elsewhere`, if given.
    static std::shared_ptr<FakeRegistrar> with_taken(const char* elsewhere) {
        auto registrar = std::make_shared<FakeRegistrar>();
        if (elsewhere) registrar->take_elsewhere(elsewhere);
        return registrar;
    }
    // Another program holds the combination of `accelerator`.
    void take_elsewhere(std::string_view accelerator) {
        std::lock_guard lock(mutex_);
        elsewhere_.push_back(hotkey(accelerator));
    }
    Result<void> register_hotkey(const shortcut::Hotkey& hotkey) override {
        std::lock_guard lock(mutex_);
        ++registers_;
        if (std::ranges::find(elsewhere_, hotkey) != elsewhere_.end()) {
            return std::unexpected(AppError(AppError::Kind::ShortcutUnavailable, std::string(shortcut::kHeldElsewhere)));
        }
        if (std::ranges::find(held_, hotkey) == held_.end()) held_.push_back(hotkey);
        return {};
    }
    Result<void> unregister_hotkey(const shortcut::Hotkey& hotkey) override {
        std::lock_guard lock(mutex_);
        ++unregisters_;
        std::erase(held_, hotkey);
        return {};
    }

    // Whether we hold the combination of `accelerator` now.
    bool holds(std::string_view accelerator) const {
        std::lock_guard lock(mutex_);
        return std::ranges::find(held_, hotkey(accelerator)) != held_.end();
    }
    std::size_t held_count() const {
        std::lock_guard lock(mutex_);
        return held_.size();
    }
    int registers() const {
        std::lock_guard lock(mutex_);
        return registers_;
    }

    static shortcut::Hotkey hotkey(std::string_view accelerator) {
        return shortcut::validate_accelerator(accelerator).value();
    }

private:
    mutable std::mutex mutex_;
    std::vector<shortcut::Hotkey> elsewhere_;
    std::vector<shortcut::Hotkey> held_;
    int registers_ = 0;
    int unregisters_ = 0;
};

}  // namespace tolvarin::test
