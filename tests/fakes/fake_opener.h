/*
 * Logs links, paths and reveals in separate lists, so order is kept within a kind but not between
 * kinds. The three overrides go through record(), which either spends a prepared error or adds the
 * entry, under one lock.
 */
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/platform/opener.h"

namespace tolvarin::test {

// Records what it was asked to open; opens nothing.
class FakeOpener final : public Opener {
public:
    struct Calls {
        std::vector<std::string> links;
        std::vector<std::filesystem::path> paths;
        std::vector<std::filesystem::path> reveals;
    };

    // The next call fails with this error and records nothing.
    void fail_next(AppError error) {
        std::lock_guard lock(mutex_);
        // A second call before the error is used replaces the first; errors do not queue up.
        next_error_ = std::move(error);
    }

    Result<void> open_link(std::string_view link) override {
        return record([&](Calls& c) { c.links.emplace_back(link); });
    }
    Result<void> open_path(const std::filesystem::path& path) override {
        return record([&](Calls& c) { c.paths.push_back(path); });
    }
    Result<void> reveal(const std::filesystem::path& path) override {
        return record([&](Calls& c) { c.reveals.push_back(path); });
    }

    Calls calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    template <class F>
    Result<void> record(F&& add) {
        // Covers both the check and the entry, so with concurrent calls exactly one takes the
        // prepared error.
        std::lock_guard lock(mutex_);
        if (next_error_) {
            AppError error = std::move(*next_error_);
            // Moving the error out leaves the optional engaged, so without this reset the
            // following calls would fail too.
            next_error_.reset();
            return fail(std::move(error));
        }
        add(calls_);
        return {};
    }

    mutable std::mutex mutex_;
    std::optional<AppError> next_error_;
    Calls calls_;
};

}  // namespace tolvarin::test
