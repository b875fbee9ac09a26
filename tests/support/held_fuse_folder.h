#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "support/fuse_mount.h"

namespace tolvarin::test {

// A folder served by the test through FUSE, as a network folder whose server
// can stop answering: once told to, it leaves the next listing of the
// folder, or the next write to a file in it, unanswered. A thread of another
// process that waits for that answer waits in the kernel, where no signal
// ends it, so its process cannot end either until the folder answers
// (answer_held) or goes (release). It holds plain files in memory (created,
// written, renamed, removed), which a listing does not show: names() does.
// Needs /dev/fuse and the right to mount (root); available() says whether
// the folder was mounted.
class HeldFuseFolder {
public:
    // Mounts over `mount_point` (created when missing).
    explicit HeldFuseFolder(std::filesystem::path mount_point);
    HeldFuseFolder(const HeldFuseFolder&) = delete;
    HeldFuseFolder& operator=(const HeldFuseFolder&) = delete;

    bool available() const { return mount_.available(); }
    // Why it is not available.
    const std::string& problem() const { return mount_.problem(); }
    // The next listing that opens the folder is left unanswered; the ones
    // after it are answered again.
    void hold_next_listing() { hold_next_ = true; }
    // The next write to a file is left unanswered; later calls are answered
    // (a call that waits behind the held one in the kernel reaches the
    // folder only once it is answered).
    void hold_next_write() { hold_next_write_ = true; }
    // A listing or a write is waiting for its answer now.
    bool holding() const { return holding_; }
    // Answers the held write, as written whole.
    void answer_held();
    // The names of the files in the folder now.
    std::set<std::string> names() const;
    // Ends the file system: every waiting call fails, and the folder under
    // the mount shows again. Once.
    void release();

private:
    struct File {
        std::uint64_t node = 0;
        std::uint64_t size = 0;
    };
    struct HeldWrite {
        std::uint64_t unique = 0;
        std::uint32_t size = 0;
    };

    void serve(const FuseCall& call);
    // Answers the calls on files; false for the other calls.
    bool serve_file_call(std::uint64_t opcode, std::uint64_t unique, std::uint64_t node, const char* body,
                         std::size_t size);
    void reply(std::uint64_t unique, int error, const void* body = nullptr, std::size_t size = 0) {
        mount_.reply(unique, error, body, size);
    }
    void reply_entry(std::uint64_t unique, const File& file, bool opened);

    std::atomic<bool> hold_next_ = false;
    std::atomic<bool> hold_next_write_ = false;
    std::atomic<bool> holding_ = false;
    mutable std::mutex files_mutex_;
    std::map<std::string, File> files_;  // by name
    std::uint64_t next_node_ = 2;
    std::optional<HeldWrite> held_write_;
    // Last: its thread serves with what is above.
    FuseMount mount_;
};

}  // namespace tolvarin::test
