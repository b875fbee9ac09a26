#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ipc/updater/update_backend.h"

namespace tolvarin::test {

// An updater back-end that answers what the test scripts and counts what it
// was asked. A download can be held at its start until the test releases it.
class ScriptedUpdateBackend final : public updater::UpdateBackend {
public:
    using CheckAnswer = updater::BackendResult<std::optional<updater::UpdateOffer>>;

    struct Script {
        CheckAnswer check = std::optional<updater::UpdateOffer>{};
        // The pieces handed to the chunk callback, with the total they report;
        // `before_chunk` runs before each one (a test steps its clock there).
        std::vector<std::uint64_t> chunks;
        std::optional<std::uint64_t> total;
        std::function<void()> before_chunk;
        // The download's outcome after the chunks.
        updater::BackendResult<std::string> package = std::string("package");
        updater::BackendResult<void> install = {};
        updater::BackendResult<void> restart = {};
        // While true, a check or a download waits at its start.
        bool hold_check = false;
        bool hold_download = false;
        // While true, an install waits before it answers.
        bool hold_install = false;
    };

    void set(const std::function<void(Script&)>& change) {
        std::lock_guard lock(mutex_);
        change(script_);
        changed_.notify_all();
    }

    updater::BackendResult<std::optional<updater::UpdateOffer>> check() override {
        std::unique_lock lock(mutex_);
        ++checks;
        in_check_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !script_.hold_check; });
        in_check_ = false;
        return script_.check;
    }

    updater::BackendResult<std::string> download(const updater::UpdateOffer& offer,
                                                 const updater::ChunkSeen& chunk) override {
        Script script;
        {
            std::unique_lock lock(mutex_);
            ++downloads;
            offers.push_back(offer.version);
            in_download_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !script_.hold_download; });
            in_download_ = false;
            script = script_;
        }
        for (std::uint64_t n : script.chunks) {
            if (script.before_chunk) script.before_chunk();
            chunk(n, script.total);
        }
        return script.package;
    }

    updater::BackendResult<void> install(const updater::UpdateOffer&, std::string_view package) override {
        std::unique_lock lock(mutex_);
        installed.emplace_back(package);
        in_install_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !script_.hold_install; });
        in_install_ = false;
        return script_.install;
    }

    updater::BackendResult<void> restart() override {
        std::lock_guard lock(mutex_);
        ++restarts;
        return script_.restart;
    }

    // Waits until a check, a download or an install is held.
    void wait_in_check() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return in_check_; });
    }
    void wait_in_download() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return in_download_; });
    }
    void wait_in_install() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return in_install_; });
    }

    int checks = 0;
    int downloads = 0;
    int restarts = 0;
    std::vector<std::string> offers;
    std::vector<std::string> installed;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Script script_;
    bool in_check_ = false;
    bool in_download_ = false;
    bool in_install_ = false;
};

}  // namespace tolvarin::test
