#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tolvarin::test {

// A child process that is ended (SIGTERM, then SIGKILL after a grace period)
// and reaped when the object goes, unless it was waited for.
class TestChild {
public:
    TestChild() = default;
    explicit TestChild(pid_t pid) : pid_(pid) {}
    TestChild(TestChild&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
    TestChild& operator=(TestChild&& other) noexcept {
        if (this != &other) {
            end();
            pid_ = std::exchange(other.pid_, -1);
        }
        return *this;
    }
    ~TestChild() { end(); }

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Waits up to `limit` for the child to exit; its exit status, or
    // nothing when it is still running (or was never started).
    std::optional<int> wait_for(std::chrono::milliseconds limit) {
        if (pid_ <= 0) return std::nullopt;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (done < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Kills the child at once, as a crash would, and reaps it.
    void kill_now() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    void end() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (wait_for(std::chrono::seconds(5))) return;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    // Starts argv[0] from PATH with the given environment; standard input
    // from /dev/null, standard output and error into `output`.
    static TestChild spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const std::filesystem::path& output) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        pid_t pid = -1;
        const int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return TestChild(err == 0 ? pid : -1);
    }

private:
    pid_t pid_ = -1;
};

}  // namespace tolvarin::test
