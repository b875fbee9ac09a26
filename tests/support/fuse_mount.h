#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace tolvarin::test {

// One call the kernel makes of a FUSE file system.
struct FuseCall {
    std::uint32_t opcode = 0;
    std::uint64_t unique = 0;  // what the answer names
    std::uint64_t node = 0;
    const char* body = nullptr;
    std::size_t size = 0;
};

// A FUSE file system mounted over a folder or a file and served by a thread
// of the test: it answers the start and the questions about the whole file
// system, and hands every other call to `serve`, on that thread, which
// answers it through reply(), then or later, or never. Needs /dev/fuse and
// the right to mount (root); available() says whether it was mounted.
class FuseMount {
public:
    enum class Root { Folder, File };

    // `serve` starts being called before the constructor returns: what it
    // uses is made first.
    FuseMount(const std::filesystem::path& over, Root root, std::uint32_t max_write,
              std::function<void(const FuseCall&)> serve);
    ~FuseMount();
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    bool available() const { return fuse_ >= 0; }
    // Why it is not available.
    const std::string& problem() const { return problem_; }
    void reply(std::uint64_t unique, int error, const void* body = nullptr, std::size_t size = 0);
    // Ends the file system: every call still waiting fails, and what lies
    // under the mount shows again. Once; the destructor does it otherwise.
    void release();

private:
    void run();
    void answer_start(const FuseCall& call);

    std::filesystem::path over_;
    std::uint32_t max_write_;
    std::function<void(const FuseCall&)> serve_;
    std::string problem_;
    int fuse_ = -1;
    int stop_ = -1;  // an eventfd that ends the serving thread
    std::thread thread_;
};

}  // namespace tolvarin::test
