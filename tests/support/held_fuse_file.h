#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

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
    HeldFuseFile(std::filesystem::path file, std::uint64_t size);
    ~HeldFuseFile();
    HeldFuseFile(const HeldFuseFile&) = delete;
    HeldFuseFile& operator=(const HeldFuseFile&) = delete;

    bool available() const { return fuse_ >= 0; }
    // Why it is not available.
    const std::string& problem() const { return problem_; }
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

    void serve();
    void reply(std::uint64_t unique, int error, const void* body = nullptr, std::size_t size = 0);
    // Zeros for a read of `size` bytes at `offset`, cut at the end of file.
    void reply_read(std::uint64_t unique, std::uint64_t offset, std::uint32_t size);

    std::filesystem::path file_;
    std::uint64_t size_;
    std::string problem_;
    int fuse_ = -1;
    int stop_ = -1;  // an eventfd that ends the serving thread
    static constexpr std::uint64_t kNoHold = UINT64_MAX;
    std::atomic<std::uint64_t> hold_from_ = kNoHold;
    std::atomic<bool> holding_ = false;
    std::mutex held_mutex_;
    std::optional<HeldRead> held_;
    std::thread thread_;
};

}  // namespace tolvarin::test
