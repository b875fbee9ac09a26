/*
 * Stands in for the shell during a snip: each overridden operation appends a short name to one
 * log, and those that take an argument also keep a copy of it in their own list. Answers come from
 * the public fields and the cache folder given at construction. One mutex guards the log and the
 * lists, so a test can read copies while a capture runs on another thread. The answers and the two
 * callbacks are read without that mutex.
 */
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "recording/snip/snip_host.h"

namespace tolvarin::test {

// A shell for the snip that records every operation in order. The test
// plays the overlay page through `on_open` and `on_show`, which run on the
// capture's thread right after the operation is recorded.
class FakeSnipHost final : public snip::SnipHost {
public:
    explicit FakeSnipHost(std::filesystem::path cache) : cache_(std::move(cache)) {}

    // Answers; set them before the capture starts.
    std::optional<windows::Monitor> monitor = windows::Monitor{
        .position = {0, 0}, .size = {40, 20}, .work_position = {0, 0}, .work_size = {40, 20}, .scale = 1.0};
    // An empty initialiser makes this expected hold success, so ensure_window succeeds unless a
    // test assigns an error.
    std::expected<void, snip::WindowFailure> window{};
    std::optional<snip::focus::FrontmostApp> frontmost = snip::focus::FrontmostApp{.window = 0x400007, .pid = 4242};
    std::function<void(const snip::SnipSession&)> on_open;
    std::function<void()> on_show;

    // Replaces the folder given at construction, and takes no lock, so call it before the capture
    // starts.
    void fail_cache(std::string message) { cache_ = std::unexpected(std::move(message)); }

    std::optional<windows::Monitor> monitor_under_cursor() override {
        record("monitor");
        return monitor;
    }
    std::expected<std::filesystem::path, std::string> cache_folder() override {
        record("cache");
        return cache_;
    }
    std::expected<void, snip::WindowFailure> ensure_window() override {
        record("window");
        return window;
    }
    void allow_asset(const std::filesystem::path& file) override {
        // Name and argument go in under one lock, so a reader that sees the argument also finds
        // its log entry.
        std::lock_guard lock(mutex_);
        log_.push_back("allow");
        allowed_.push_back(file);
    }
    void place_window(const snip::OverlayFrame& frame) override {
        std::lock_guard lock(mutex_);
        log_.push_back("place");
        frames_.push_back(frame);
    }
    void show_and_focus() override {
        record("show");
        // record() has already released the mutex, so the callback may call log() or frames(); the
        // mutex is not recursive.
        if (on_show) on_show();
    }
    void hide() override { record("hide"); }
    void emit_open(const snip::SnipSession& session) override {
        {
            // The inner block ends the lock before on_open runs, for the same reason as in
            // show_and_focus.
            std::lock_guard lock(mutex_);
            log_.push_back("open");
            opened_.push_back(session);
        }
        if (on_open) on_open(session);
    }
    std::optional<snip::focus::FrontmostApp> remember_frontmost() override {
        record("remember");
        return frontmost;
    }
    void reactivate(const snip::focus::FrontmostApp& app) override {
        std::lock_guard lock(mutex_);
        log_.push_back("reactivate");
        reactivated_.push_back(app);
    }

    std::vector<std::string> log() const { return locked(log_); }
    std::vector<std::filesystem::path> allowed() const { return locked(allowed_); }
    std::vector<snip::OverlayFrame> frames() const { return locked(frames_); }
    std::vector<snip::SnipSession> opened() const { return locked(opened_); }
    std::vector<snip::focus::FrontmostApp> reactivated() const { return locked(reactivated_); }

private:
    void record(const char* what) {
        std::lock_guard lock(mutex_);
        log_.push_back(what);
    }
    template <class T>
    T locked(const T& value) const {
        // The reference is bound before the lock is taken, but the copy is made under it.
        std::lock_guard lock(mutex_);
        return value;
    }

    mutable std::mutex mutex_;
    std::expected<std::filesystem::path, std::string> cache_;
    std::vector<std::string> log_;
    std::vector<std::filesystem::path> allowed_;
    std::vector<snip::OverlayFrame> frames_;
    std::vector<snip::SnipSession> opened_;
    std::vector<snip::focus::FrontmostApp> reactivated_;
};

}  // namespace tolvarin::test
