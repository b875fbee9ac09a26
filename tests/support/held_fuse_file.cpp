/*
 * Serves one regular file of zero bytes through FUSE and can leave one read of it unanswered.
 * serve() runs on the mount's thread, while the test arms the hold, polls holding() and calls
 * answer_held() from its own. The two sides meet in the atomics and in held_, which held_mutex_
 * guards. A held read keeps only its id and range, enough for reply_read() to build the answer
 * later.
 */
#include "support/held_fuse_file.h"

#include <linux/fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

namespace tolvarin::test {

namespace {

// FUSE gives the root of a mount node 1, and here the root is the file itself.
constexpr std::uint64_t kHeldFileNode = 1;

// A file can only be mounted over a file.
const std::filesystem::path& made_file(const std::filesystem::path& file) {
    if (!std::filesystem::exists(file)) std::ofstream(file).flush();
    return file;
}

}  // namespace

HeldFuseFile::HeldFuseFile(const std::filesystem::path& file, std::uint64_t size)
    : size_(size), mount_(made_file(file), FuseMount::Root::File, 4096, [this](const FuseCall& call) { serve(call); }) {}

void HeldFuseFile::release() {
    // Joins the serving thread first, so no late read can set holding_ again after it is cleared.
    mount_.release();
    holding_ = false;
}

void HeldFuseFile::answer_held() {
    std::optional<HeldRead> held;
    {
        std::lock_guard lock(held_mutex_);
        held = std::exchange(held_, std::nullopt);
    }
    if (!held || !mount_.available()) return;
    // Cleared before the answer goes out: the reader it wakes may read again at once and be held
    // anew, which a later clear would hide.
    holding_ = false;
    reply_read(held->unique, held->offset, held->size);
}

void HeldFuseFile::reply_read(std::uint64_t unique, std::uint64_t offset, std::uint32_t size) {
    // With size_ 10000, a read of 4096 at 8192 gets 1808 zeros; at or past the end it gets none,
    // which reads as end of file.
    const std::uint64_t left = offset < size_ ? size_ - offset : 0;
    const std::vector<char> zeros(static_cast<std::size_t>(std::min<std::uint64_t>(size, left)), '\0');
    mount_.reply(unique, 0, zeros.data(), zeros.size());
}

void HeldFuseFile::serve(const FuseCall& call) {
    switch (call.opcode) {
        case FUSE_GETATTR: {
            if (call.node != kHeldFileNode) {
                mount_.reply(call.unique, ENOENT);
                break;
            }
            fuse_attr_out out{};
            out.attr.ino = kHeldFileNode;
            out.attr.mode = S_IFREG | 0644;
            out.attr.nlink = 1;
            out.attr.uid = getuid();
            out.attr.gid = getgid();
            out.attr.size = size_;
            out.attr.blocks = (size_ + 511) / 512;
            out.attr.blksize = 4096;
            mount_.reply(call.unique, 0, &out, sizeof out);
            break;
        }
        case FUSE_OPEN: {
            fuse_open_out out{};
            out.fh = kHeldFileNode;
            mount_.reply(call.unique, 0, &out, sizeof out);
            break;
        }
        case FUSE_READ: {
            if (call.size < sizeof(fuse_read_in)) {
                mount_.reply(call.unique, EINVAL);
                break;
            }
            fuse_read_in read{};
            std::memcpy(&read, call.body, sizeof read);
            std::uint64_t from = hold_from_.load();
            // With the hold at 8192, a read of 4096 at 4096 ends just before it and is answered,
            // while one at 8192 is held. The exchange disarms the hold, so it catches a single
            // read.
            if (from != kNoHold && read.offset + read.size > from && hold_from_.compare_exchange_strong(from, kNoHold)) {
                // Never answered until the test says so.
                std::lock_guard lock(held_mutex_);
                held_ = HeldRead{call.unique, read.offset, read.size};
                holding_ = true;
                break;
            }
            reply_read(call.unique, read.offset, read.size);
            break;
        }
        case FUSE_FLUSH:
        case FUSE_RELEASE:
        case FUSE_ACCESS:
            mount_.reply(call.unique, 0);
            break;
        default:
            mount_.reply(call.unique, ENOSYS);
    }
}

}  // namespace tolvarin::test
