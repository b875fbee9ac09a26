#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/platform/trasher.h"

namespace tolvarin::test {

// Records every path it is asked to trash. Given a bin folder, it also moves
// the item there (a second item of the same name gets a numbered name), so
// tests see it leave the library; without one the item stays in place.
class FakeTrash final : public Trasher {
public:
    FakeTrash() = default;
    explicit FakeTrash(std::filesystem::path bin) : bin_(std::move(bin)) {}

    // The next call fails with this error and records nothing.
    void fail_next(AppError error) {
        std::lock_guard lock(mutex_);
        next_error_ = std::move(error);
    }

    Result<void> trash(const std::filesystem::path& path) override {
        std::lock_guard lock(mutex_);
        if (next_error_) {
            AppError error = std::move(*next_error_);
            next_error_.reset();
            return fail(std::move(error));
        }
        if (bin_) {
            std::filesystem::path target = *bin_ / path.filename();
            std::error_code ec;
            for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(target, ec)); ++n)
                target = *bin_ / (path.filename().string() + "." + std::to_string(n));
            std::filesystem::rename(path, target, ec);
            if (ec) return fail(AppError::from_error_code(ec));
        }
        trashed_.push_back(path);
        return {};
    }

    std::vector<std::filesystem::path> trashed() const {
        std::lock_guard lock(mutex_);
        return trashed_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> bin_;
    std::optional<AppError> next_error_;
    std::vector<std::filesystem::path> trashed_;
};

}  // namespace tolvarin::test
