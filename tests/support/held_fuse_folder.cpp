#include "support/held_fuse_folder.h"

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
#include <vector>

namespace tolvarin::test {

namespace {

constexpr std::uint32_t kMaxWrite = 4096;
constexpr std::uint64_t kRootNode = 1;

}  // namespace

HeldFuseFolder::HeldFuseFolder(std::filesystem::path mount_point) : mount_point_(std::move(mount_point)) {
    std::error_code ec;
    std::filesystem::create_directories(mount_point_, ec);
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        problem_ = std::string("cannot open /dev/fuse: ") + std::strerror(errno);
        return;
    }
    const std::string options = "fd=" + std::to_string(fd) + ",rootmode=40000,user_id=" + std::to_string(getuid()) +
                                ",group_id=" + std::to_string(getgid()) + ",allow_other";
    if (::mount("held", mount_point_.c_str(), "fuse.held", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        problem_ = std::string("cannot mount a FUSE folder: ") + std::strerror(errno);
        ::close(fd);
        return;
    }
    fuse_ = fd;
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { serve(); });
}

HeldFuseFolder::~HeldFuseFolder() {
    release();
    if (stop_ >= 0) ::close(stop_);
}

void HeldFuseFolder::release() {
    if (fuse_ < 0) return;
    const std::uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    // Lazily, as a call may still wait in the folder; closing the device
    // then ends the connection, and every waiting call with it.
    ::umount2(mount_point_.c_str(), MNT_DETACH);
    ::close(fuse_);
    fuse_ = -1;
    holding_ = false;
}

void HeldFuseFolder::reply(std::uint64_t unique, int error, const void* body, std::size_t size) {
    std::vector<char> out(sizeof(fuse_out_header) + size);
    fuse_out_header header{};
    header.len = static_cast<std::uint32_t>(out.size());
    header.error = -error;
    header.unique = unique;
    std::memcpy(out.data(), &header, sizeof header);
    if (size) std::memcpy(out.data() + sizeof header, body, size);
    (void)!::write(fuse_, out.data(), out.size());
}

void HeldFuseFolder::serve() {
    std::vector<char> buffer(std::max<std::size_t>(FUSE_MIN_READ_BUFFER, kMaxWrite + 4096) * 4);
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
        switch (in.opcode) {
            case FUSE_INIT: {
                fuse_init_in asked{};
                std::memcpy(&asked, body, std::min(sizeof asked, static_cast<std::size_t>(got) - sizeof in));
                fuse_init_out out{};
                out.major = FUSE_KERNEL_VERSION;
                out.minor = std::min<std::uint32_t>(asked.minor, FUSE_KERNEL_MINOR_VERSION);
                out.max_readahead = asked.max_readahead;
                out.max_background = 16;
                out.congestion_threshold = 12;
                out.max_write = kMaxWrite;
                out.time_gran = 1;
                reply(in.unique, 0, &out, sizeof out);
                break;
            }
            case FUSE_GETATTR: {
                fuse_attr_out out{};
                out.attr.ino = in.nodeid;
                out.attr.mode = S_IFDIR | 0755;
                out.attr.nlink = 2;
                out.attr.uid = getuid();
                out.attr.gid = getgid();
                out.attr.blksize = 4096;
                if (in.nodeid == kRootNode)
                    reply(in.unique, 0, &out, sizeof out);
                else
                    reply(in.unique, ENOENT);
                break;
            }
            case FUSE_OPENDIR:
                if (hold_next_.exchange(false)) {
                    // Never answered while the folder lives.
                    holding_ = true;
                    break;
                }
                {
                    fuse_open_out out{};
                    out.fh = 1;
                    reply(in.unique, 0, &out, sizeof out);
                }
                break;
            case FUSE_READDIR:
            case FUSE_READDIRPLUS:
                reply(in.unique, 0);  // nothing in it
                break;
            case FUSE_RELEASEDIR:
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
            case FUSE_LOOKUP:
                reply(in.unique, ENOENT);
                break;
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
