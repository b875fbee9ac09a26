/*
 * Serves a folder of in-memory files through FUSE and can leave a listing or a write unanswered.
 * serve() runs on the mount's thread and first offers each call to serve_file_call(), which knows
 * the files; what that declines is answered as a call on the folder itself or with an error. Files
 * are kept by name with a node number and a size, and the bytes written are not stored.
 * files_mutex_ guards the files and the held write, since the test's thread reaches both through
 * names() and answer_held().
 */
#include "support/held_fuse_folder.h"

#include <linux/fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace tolvarin::test {

namespace {

// The most one FUSE write call carries, so a program's write of 10000 bytes reaches serve() as at
// least three calls, and a hold catches one of them.
constexpr std::uint32_t kMaxWrite = 4096;
constexpr std::uint64_t kRootNode = 1;

// A failure to create the folder is not reported here; the mount over the missing path then fails,
// and problem() tells why.
const std::filesystem::path& made_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder;
}

fuse_attr file_attr(std::uint64_t node, std::uint64_t size) {
    fuse_attr attr{};
    attr.ino = node;
    attr.mode = S_IFREG | 0644;
    attr.nlink = 1;
    attr.uid = getuid();
    attr.gid = getgid();
    attr.size = size;
    attr.blksize = 4096;
    return attr;
}

// The name at `at` in a call's body, when the body holds one whole.
std::optional<std::string> name_at(const char* body, std::size_t size, std::size_t at) {
    if (at >= size) return std::nullopt;
    // The search stops at the end of the body, so a name without its closing zero byte yields
    // nothing instead of reading on.
    const void* end = std::memchr(body + at, '\0', size - at);
    if (end == nullptr) return std::nullopt;
    return std::string(body + at, static_cast<const char*>(end));
}

}  // namespace

HeldFuseFolder::HeldFuseFolder(std::filesystem::path mount_point)
    : mount_(made_folder(mount_point), FuseMount::Root::Folder, kMaxWrite,
             [this](const FuseCall& call) { serve(call); }) {}

void HeldFuseFolder::release() {
    // The serving thread has ended when this returns, so nothing can set holding_ again after the
    // next line.
    mount_.release();
    holding_ = false;
}

void HeldFuseFolder::answer_held() {
    std::optional<HeldWrite> held;
    {
        std::lock_guard lock(files_mutex_);
        held = std::exchange(held_write_, std::nullopt);
    }
    // Only a held write is stored in held_write_. For a held listing this returns here, and
    // holding_ stays true until release().
    if (!held || !mount_.available()) return;
    fuse_write_out out{};
    out.size = held->size;
    // Cleared before the answer, since the writer it wakes may run into a new hold at once.
    holding_ = false;
    reply(held->unique, 0, &out, sizeof out);
}

std::set<std::string> HeldFuseFolder::names() const {
    std::lock_guard lock(files_mutex_);
    std::set<std::string> out;
    for (const auto& [name, file] : files_) out.insert(name);
    return out;
}

// A lookup is answered with the entry alone, a create with the entry and the open answer right
// behind it, so one struct serves both and `opened` picks how much is sent. The cache times stay
// zero, which makes the kernel ask again instead of trusting an old entry.
void HeldFuseFolder::reply_entry(std::uint64_t unique, const File& file, bool opened) {
    struct {
        fuse_entry_out entry;
        fuse_open_out open;
    } out{};
    out.entry.nodeid = file.node;
    out.entry.attr = file_attr(file.node, file.size);
    out.open.fh = file.node;
    reply(unique, 0, &out, opened ? sizeof out : sizeof out.entry);
}

// True means the call was answered or is held on purpose; false means nothing was sent and serve()
// must answer. The lock is dropped before each reply, so names() does not wait on the write to the
// device.
bool HeldFuseFolder::serve_file_call(std::uint64_t opcode, std::uint64_t unique, std::uint64_t node,
                                     const char* body, std::size_t size) {
    std::unique_lock lock(files_mutex_);
    // The map is keyed by name, so this walks it; call it with files_mutex_ held.
    const auto by_node = [&](std::uint64_t wanted) {
        return std::find_if(files_.begin(), files_.end(), [&](const auto& f) { return f.second.node == wanted; });
    };
    switch (opcode) {
        case FUSE_LOOKUP: {
            const auto name = name_at(body, size, 0);
            const auto found = name ? files_.find(*name) : files_.end();
            // Declined, so that serve() answers ENOENT for an unknown name.
            if (found == files_.end()) return false;
            const File file = found->second;
            lock.unlock();
            reply_entry(unique, file, false);
            return true;
        }
        case FUSE_GETATTR:
        case FUSE_SETATTR: {
            if (node == kRootNode) return false;
            const auto found = by_node(node);
            if (found == files_.end()) return false;
            fuse_attr_out out{};
            out.attr = file_attr(node, found->second.size);
            lock.unlock();
            reply(unique, 0, &out, sizeof out);
            return true;
        }
        case FUSE_CREATE: {
            const auto name = name_at(body, size, sizeof(fuse_create_in));
            if (!name) return false;
            if (files_.contains(*name)) {
                lock.unlock();
                reply(unique, EEXIST);
                return true;
            }
            // Numbers start at 2, as 1 is the folder, and are not used again after a removal, so
            // an old node cannot come to mean a new file.
            const File file{next_node_++, 0};
            files_.emplace(*name, file);
            lock.unlock();
            reply_entry(unique, file, true);
            return true;
        }
        case FUSE_OPEN: {
            fuse_open_out out{};
            out.fh = node;
            lock.unlock();
            reply(unique, 0, &out, sizeof out);
            return true;
        }
        case FUSE_WRITE: {
            if (size < sizeof(fuse_write_in)) return false;
            fuse_write_in in{};
            std::memcpy(&in, body, sizeof in);
            // Taken before the size is updated, and the flag is cleared in the same step, so one
            // write is held per request.
            if (hold_next_write_.exchange(false)) {
                // Never answered until the test says so.
                held_write_ = HeldWrite{unique, in.size};
                holding_ = true;
                return true;
            }
            const auto found = by_node(node);
            // The size only grows: 4096 bytes at offset 4096 make it 8192, and rewriting the first
            // 100 bytes leaves it there.
            if (found != files_.end()) found->second.size = std::max(found->second.size, in.offset + in.size);
            lock.unlock();
            fuse_write_out out{};
            out.size = in.size;
            reply(unique, 0, &out, sizeof out);
            return true;
        }
        case FUSE_FLUSH:
        case FUSE_FSYNC:
        case FUSE_RELEASE:
            if (node == kRootNode) return false;
            lock.unlock();
            reply(unique, 0);
            return true;
        case FUSE_UNLINK: {
            const auto name = name_at(body, size, 0);
            const bool removed = name && files_.erase(*name) > 0;
            lock.unlock();
            reply(unique, removed ? 0 : ENOENT);
            return true;
        }
        case FUSE_RENAME:
        case FUSE_RENAME2: {
            // Both calls carry a fixed head, then the old and the new name, each ended by a zero
            // byte. With an 8-byte head and the old name "a.tmp", the new name starts at 8 + 5 + 1
            // = 14.
            const std::size_t head = opcode == FUSE_RENAME ? sizeof(fuse_rename_in) : sizeof(fuse_rename2_in);
            std::uint32_t flags = 0;
            if (opcode == FUSE_RENAME2 && size >= sizeof(fuse_rename2_in)) {
                fuse_rename2_in in{};
                std::memcpy(&in, body, sizeof in);
                flags = in.flags;
            }
            const auto from = name_at(body, size, head);
            const auto to = from ? name_at(body, size, head + from->size() + 1) : std::nullopt;
            int error = 0;
            // `to` is only set when `from` is, so testing it first makes *from valid in the
            // branches below.
            if (!to || !files_.contains(*from)) {
                error = ENOENT;
            } else if ((flags & RENAME_NOREPLACE) && files_.contains(*to)) {
                error = EEXIST;
            } else if (flags & ~static_cast<std::uint32_t>(RENAME_NOREPLACE)) {
                error = EINVAL;
            } else {
                // Copied before the erase destroys it. The file keeps its node, so a program that
                // has it open can go on writing; a file already under the new name is replaced.
                const File file = files_.at(*from);
                files_.erase(*from);
                files_[*to] = file;
            }
            lock.unlock();
            reply(unique, error);
            return true;
        }
        default:
            return false;
    }
}

void HeldFuseFolder::serve(const FuseCall& call) {
    if (serve_file_call(call.opcode, call.unique, call.node, call.body, call.size)) return;
    switch (call.opcode) {
        case FUSE_GETATTR: {
            fuse_attr_out out{};
            out.attr.ino = call.node;
            out.attr.mode = S_IFDIR | 0755;
            out.attr.nlink = 2;
            out.attr.uid = getuid();
            out.attr.gid = getgid();
            out.attr.blksize = 4096;
            if (call.node == kRootNode)
                reply(call.unique, 0, &out, sizeof out);
            else
                reply(call.unique, ENOENT);
            break;
        }
        case FUSE_OPENDIR:
            // A listing starts with opening the folder, so holding this call stops it before any
            // READDIR. The id of the call is not kept, so release() is what ends the wait.
            if (hold_next_.exchange(false)) {
                // Never answered while the folder lives.
                holding_ = true;
                break;
            }
            {
                fuse_open_out out{};
                out.fh = 1;
                reply(call.unique, 0, &out, sizeof out);
            }
            break;
        case FUSE_READDIR:
        case FUSE_READDIRPLUS:
            reply(call.unique, 0);  // nothing in it
            break;
        case FUSE_RELEASEDIR:
        case FUSE_ACCESS:
            reply(call.unique, 0);
            break;
        case FUSE_LOOKUP:
            reply(call.unique, ENOENT);
            break;
        default:
            reply(call.unique, ENOSYS);
    }
}

}  // namespace tolvarin::test
