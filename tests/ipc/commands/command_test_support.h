#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "ipc/commands/command_call.h"
#include "ipc/commands/dispatch.h"
#include "ipc/commands/shell_ports.h"

namespace tolvarin::test {

// The shell as the commands see it, recording what they asked of it.
class RecordingShellPorts final : public ipc::ShellPorts {
public:
    bool allow_asset(const std::filesystem::path& file) override {
        std::lock_guard lock(mutex_);
        allowed.push_back(file);
        return true;
    }
    std::optional<bool> pill_visible() override {
        std::lock_guard lock(mutex_);
        return pill;
    }
    void hide_pill() override {
        if (on_hide) on_hide();
        std::lock_guard lock(mutex_);
        calls.emplace_back("hide_pill");
        pill = false;
    }
    void show_pill() override {
        std::lock_guard lock(mutex_);
        calls.emplace_back("show_pill");
        pill = true;
    }
    void screenshot_taken(const ScreenshotTaken& shot) override {
        std::lock_guard lock(mutex_);
        calls.push_back("screenshot-taken " + shot.file);
    }

    Result<std::filesystem::path> cache_folder() override {
        std::lock_guard lock(mutex_);
        if (!cache) return fail(AppError::io("no cache folder"));
        return *cache;
    }
    std::optional<std::filesystem::path> downloads_folder() override {
        std::lock_guard lock(mutex_);
        return downloads;
    }
    std::optional<std::filesystem::path> home_folder() override {
        std::lock_guard lock(mutex_);
        return home;
    }
    std::optional<std::filesystem::path> resource_folder() override {
        std::lock_guard lock(mutex_);
        return resources;
    }
    // Keeps the job for the test to run, as the main loop would later.
    Result<void> post_main(std::move_only_function<void()> job) override {
        std::lock_guard lock(mutex_);
        if (!loop_running) return fail(AppError::io("event loop gone"));
        main_jobs.push_back(std::move(job));
        return {};
    }
    Result<std::optional<std::filesystem::path>> save_dialog(const share::SaveRequest& request) override {
        std::lock_guard lock(mutex_);
        save_requests.push_back(request);
        return save_answer;
    }

    std::mutex mutex_;
    // Runs as the pill starts to go, before anything is recorded; set it
    // before the calls begin.
    std::function<void()> on_hide;
    std::vector<std::filesystem::path> allowed;
    std::vector<std::string> calls;
    std::optional<bool> pill = true;
    std::optional<std::filesystem::path> cache;
    std::optional<std::filesystem::path> downloads;
    std::optional<std::filesystem::path> home;
    std::optional<std::filesystem::path> resources;
    bool loop_running = true;
    std::vector<std::move_only_function<void()>> main_jobs;
    std::vector<share::SaveRequest> save_requests;
    // What the user picks in the save dialog; none cancels.
    Result<std::optional<std::filesystem::path>> save_answer = std::optional<std::filesystem::path>{};
};

// Calls a command and waits for its one answer; `handled` false when the
// dispatcher did not take the name.
struct Called {
    bool handled = false;
    ipc::Answer answer;
    json::Json body() const { return json::parse(answer.json).value_or(json::Json()); }
};

inline std::future<ipc::Answer> call_async(ipc::CommandDispatcher& d, std::string name, std::string args, bool* handled) {
    auto promise = std::make_shared<std::promise<ipc::Answer>>();
    auto future = promise->get_future();
    ipc::CommandCall call{std::move(name), json::parse(args).value_or(json::Json::object()),
                          [promise](ipc::Answer a) { promise->set_value(std::move(a)); }};
    *handled = d.dispatch(std::move(call));
    return future;
}

inline Called call(ipc::CommandDispatcher& d, std::string name, std::string args = "{}") {
    Called out;
    auto future = call_async(d, std::move(name), std::move(args), &out.handled);
    if (!out.handled) return out;
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        out.answer = {false, "\"no answer\""};
        return out;
    }
    out.answer = future.get();
    return out;
}

}  // namespace tolvarin::test
