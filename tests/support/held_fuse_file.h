#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "support/fuse_mount.h"

namespace tolvarin::test {

// A file served by the test through FUSE and mounted over a file that
// exists, as a file on a network drive whose server can stop answering. It
// reads as `size` zero bytes; once told to, it leaves the first read that
// reaches a given offset unanswered, and the thread that reads it waits in
// the kernel until the test answers (answer_held) or the file goes
// (release). Needs /dev/fuse and the right to mount (root); available()
// says whether the file was mounted.
class HeldFuseFile {
public:
    // Mounts over `file` (made empty when missing).
    HeldFuseFile(const std::filesystem::path& file, std::uint64_t size);
    HeldFuseFile(const HeldFuseFile&) = delete;
    HeldFuseFile& operator=(const HeldFuseFile&) = delete;

    bool available() const { return mount_.available(); }
    // Why it is not available.
    const std::string& problem() const { return mount_.problem(); }
    // The first read that asks for bytes at `offset` or after it is left
    // unanswered; the ones before it are answered.
    void hold_read_reaching(std::uint64_t offset) { hold_from_ = offset; }
    // A read is waiting for its answer now.
    bool holding() const { return holding_; }
    // Answers the held read with the zeros it asked for.
    void answer_held();
    // Ends the file system: a waiting read fails, and the file under the
    // mount shows again. Once.
    void release();

private:
    struct HeldRead {
        std::uint64_t unique = 0;
        std::uint64_t offset = 0;
        std::uint32_t size = 0;
    };

    void serve(const FuseCall& call);
    // Zeros for a read of `size` bytes at `offset`, cut at the end of file.
    void reply_read(std::uint64_t unique, std::uint64_t offset, std::uint32_t size);

    std::uint64_t size_;
    static constexpr std::uint64_t kNoHold = UINT64_MAX;
    std::atomic<std::uint64_t> hold_from_ = kNoHold;
    std::atomic<bool> holding_ = false;
    std::mutex held_mutex_;
    std::optional<HeldRead> held_;
    // Last: its thread serves with what is above.
    FuseMount mount_;
};

}  // namespace tolvarin::test
