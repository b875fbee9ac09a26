#include "support/held_fuse_file.h"

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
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

constexpr std::uint64_t kHeldFileNode = 1;
constexpr std::uint32_t kHeldFileMaxRead = 128 * 1024;

}  // namespace

HeldFuseFile::HeldFuseFile(std::filesystem::path file, std::uint64_t size) : file_(std::move(file)), size_(size) {
    // A file can only be mounted over a file.
    if (!std::filesystem::exists(file_)) std::ofstream(file_).flush();
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        problem_ = std::string("cannot open /dev/fuse: ") + std::strerror(errno);
        return;
    }
    const std::string options = "fd=" + std::to_string(fd) + ",rootmode=100000,user_id=" + std::to_string(getuid()) +
                                ",group_id=" + std::to_string(getgid()) + ",allow_other";
    if (::mount("held", file_.c_str(), "fuse.held", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        problem_ = std::string("cannot mount a FUSE file: ") + std::strerror(errno);
        ::close(fd);
        return;
    }
    fuse_ = fd;
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { serve(); });
}

HeldFuseFile::~HeldFuseFile() {
    release();
    if (stop_ >= 0) ::close(stop_);
}

void HeldFuseFile::release() {
    if (fuse_ < 0) return;
    const std::uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    // Lazily, as a read may still wait in the file; closing the device then
    // ends the connection, and every waiting call with it.
    ::umount2(file_.c_str(), MNT_DETACH);
    ::close(fuse_);
    fuse_ = -1;
    holding_ = false;
}

void HeldFuseFile::answer_held() {
    std::optional<HeldRead> held;
    {
        std::lock_guard lock(held_mutex_);
        held = std::exchange(held_, std::nullopt);
    }
    if (!held || fuse_ < 0) return;
    holding_ = false;
    reply_read(held->unique, held->offset, held->size);
}

void HeldFuseFile::reply(std::uint64_t unique, int error, const void* body, std::size_t size) {
    std::vector<char> out(sizeof(fuse_out_header) + size);
    fuse_out_header header{};
    header.len = static_cast<std::uint32_t>(out.size());
    header.error = -error;
    header.unique = unique;
    std::memcpy(out.data(), &header, sizeof header);
    if (size) std::memcpy(out.data() + sizeof header, body, size);
    (void)!::write(fuse_, out.data(), out.size());
}

void HeldFuseFile::reply_read(std::uint64_t unique, std::uint64_t offset, std::uint32_t size) {
    const std::uint64_t left = offset < size_ ? size_ - offset : 0;
    const std::vector<char> zeros(static_cast<std::size_t>(std::min<std::uint64_t>(size, left)), '\0');
    reply(unique, 0, zeros.data(), zeros.size());
}

void HeldFuseFile::serve() {
    std::vector<char> buffer(std::max<std::size_t>(FUSE_MIN_READ_BUFFER, 4 * 4096));
    for (;;) {
        pollfd fds[2] = {{fuse_, POLLIN, 0}, {stop_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        const ssize_t got = ::read(fuse_, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ENOENT) continue;
            return;
        }
        if (static_cast<std::size_t>(got) < sizeof(fuse_in_header)) continue;
        fuse_in_header in{};
        std::memcpy(&in, buffer.data(), sizeof in);
        const char* body = buffer.data() + sizeof in;
        const std::size_t body_size = static_cast<std::size_t>(got) - sizeof in;
        switch (in.opcode) {
            case FUSE_INIT: {
                fuse_init_in asked{};
                std::memcpy(&asked, body, std::min(sizeof asked, body_size));
                fuse_init_out out{};
                out.major = FUSE_KERNEL_VERSION;
                out.minor = std::min<std::uint32_t>(asked.minor, FUSE_KERNEL_MINOR_VERSION);
                out.max_readahead = std::min<std::uint32_t>(asked.max_readahead, kHeldFileMaxRead);
                out.max_background = 16;
                out.congestion_threshold = 12;
                out.max_write = 4096;
                out.time_gran = 1;
                reply(in.unique, 0, &out, sizeof out);
                break;
            }
            case FUSE_GETATTR: {
                if (in.nodeid != kHeldFileNode) {
                    reply(in.unique, ENOENT);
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
                reply(in.unique, 0, &out, sizeof out);
                break;
            }
            case FUSE_OPEN: {
                fuse_open_out out{};
                out.fh = kHeldFileNode;
                reply(in.unique, 0, &out, sizeof out);
                break;
            }
            case FUSE_READ: {
                if (body_size < sizeof(fuse_read_in)) {
                    reply(in.unique, EINVAL);
                    break;
                }
                fuse_read_in read{};
                std::memcpy(&read, body, sizeof read);
                std::uint64_t from = hold_from_.load();
                if (from != kNoHold && read.offset + read.size > from &&
                    hold_from_.compare_exchange_strong(from, kNoHold)) {
                    // Never answered until the test says so.
                    std::lock_guard lock(held_mutex_);
                    held_ = HeldRead{in.unique, read.offset, read.size};
                    holding_ = true;
                    break;
                }
                reply_read(in.unique, read.offset, read.size);
                break;
            }
            case FUSE_FLUSH:
            case FUSE_RELEASE:
            case FUSE_ACCESS:
                reply(in.unique, 0);
                break;
            case FUSE_STATFS: {
                fuse_statfs_out out{};
                out.st.bsize = 4096;
                out.st.frsize = 4096;
                out.st.namelen = 255;
                reply(in.unique, 0, &out, sizeof out);
                break;
            }
            case FUSE_FORGET:
            case FUSE_BATCH_FORGET:
            case FUSE_INTERRUPT:
            case FUSE_DESTROY:
                break;  // answered by nobody
            default:
                reply(in.unique, ENOSYS);
        }
    }
}

}  // namespace tolvarin::test
