#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace tolvarin::test {

// An empty folder served by the test through FUSE, as a network folder whose
// server can stop answering: once told to, it leaves the next listing of the
// folder unanswered. A thread of another process that waits for that answer
// waits in the kernel, where no signal ends it, so its process cannot end
// either until the folder answers or goes (release). Needs /dev/fuse and the
// right to mount (root); available() says whether the folder was mounted.
class HeldFuseFolder {
public:
    // Mounts over `mount_point` (created when missing).
    explicit HeldFuseFolder(std::filesystem::path mount_point);
    ~HeldFuseFolder();
    HeldFuseFolder(const HeldFuseFolder&) = delete;
    HeldFuseFolder& operator=(const HeldFuseFolder&) = delete;

    bool available() const { return fuse_ >= 0; }
    // Why it is not available.
    const std::string& problem() const { return problem_; }
    // The next listing that opens the folder is left unanswered; the ones
    // after it are answered again.
    void hold_next_listing() { hold_next_ = true; }
    // A listing is waiting for its answer now.
    bool holding() const { return holding_; }
    // Ends the file system: every waiting call fails, and the folder under
    // the mount shows again. Once.
    void release();

private:
    void serve();
    void reply(std::uint64_t unique, int error, const void* body = nullptr, std::size_t size = 0);

    std::filesystem::path mount_point_;
    std::string problem_;
    int fuse_ = -1;
    int stop_ = -1;  // an eventfd that ends the serving thread
    std::atomic<bool> hold_next_ = false;
    std::atomic<bool> holding_ = false;
    std::thread thread_;
};

}  // namespace tolvarin::test
