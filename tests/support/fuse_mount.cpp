/*
 * Mounts a FUSE file system over a path and speaks the kernel's protocol directly over /dev/fuse.
 * The constructor opens the device, mounts and starts a thread, on which run() reads one call at a
 * time, answers the start and STATFS itself, drops the calls that take no answer and passes the
 * rest to serve_. Answers leave through reply(), matched to their call by `unique`, so they can
 * come in another order than the calls. release() stops the thread before it unmounts and closes
 * the device.
 */
#include "support/fuse_mount.h"

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace tolvarin::test {

FuseMount::FuseMount(const std::filesystem::path& over, Root root, std::uint32_t max_write,
                     std::function<void(const FuseCall&)> serve)
    : over_(over), max_write_(max_write), serve_(std::move(serve)) {
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        problem_ = std::string("cannot open /dev/fuse: ") + std::strerror(errno);
        return;
    }
    // The kernel reads rootmode as octal file type bits: 40000 is a folder, 100000 a regular file.
    // allow_other lets processes of other users in.
    const std::string options = "fd=" + std::to_string(fd) +
                                (root == Root::Folder ? ",rootmode=40000" : ",rootmode=100000") +
                                ",user_id=" + std::to_string(getuid()) + ",group_id=" + std::to_string(getgid()) +
                                ",allow_other";
    if (::mount("held", over_.c_str(), "fuse.held", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        problem_ = std::string("cannot mount a FUSE ") + (root == Root::Folder ? "folder: " : "file: ") +
                   std::strerror(errno);
        ::close(fd);
        return;
    }
    // Set only once the mount stands, as available() tests it, and before the thread starts, as
    // run() polls it.
    fuse_ = fd;
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { run(); });
}

FuseMount::~FuseMount() {
    release();
    if (stop_ >= 0) ::close(stop_);
}

void FuseMount::release() {
    if (fuse_ < 0) return;
    const std::uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    // The join waits for a running serve_ to return, so release() must not be called from serve_
    // itself.
    if (thread_.joinable()) thread_.join();
    // Lazily, as a call may still wait in the mount; closing the device then
    // ends the connection, and every waiting call with it.
    ::umount2(over_.c_str(), MNT_DETACH);
    ::close(fuse_);
    fuse_ = -1;
}

void FuseMount::reply(std::uint64_t unique, int error, const void* body, std::size_t size) {
    // Header and body go out in one write, as the kernel takes each write as one whole answer;
    // `len` counts both. `error` comes in as a positive errno and is sent negated.
    std::vector<char> out(sizeof(fuse_out_header) + size);
    fuse_out_header header{};
    header.len = static_cast<std::uint32_t>(out.size());
    header.error = -error;
    header.unique = unique;
    std::memcpy(out.data(), &header, sizeof header);
    if (size) std::memcpy(out.data() + sizeof header, body, size);
    (void)!::write(fuse_, out.data(), out.size());
}

void FuseMount::answer_start(const FuseCall& call) {
    fuse_init_in asked{};
    std::memcpy(&asked, call.body, std::min(sizeof asked, call.size));
    fuse_init_out out{};
    out.major = FUSE_KERNEL_VERSION;
    out.minor = std::min<std::uint32_t>(asked.minor, FUSE_KERNEL_MINOR_VERSION);
    out.max_readahead = asked.max_readahead;
    out.max_background = 16;
    out.congestion_threshold = 12;
    out.max_write = max_write_;
    out.time_gran = 1;
    reply(call.unique, 0, &out, sizeof out);
}

void FuseMount::run() {
    // The kernel refuses a read into a buffer too small for its largest call. With max_write_ at
    // 4096 this gives 8192 * 4 = 32768 bytes.
    std::vector<char> buffer(std::max<std::size_t>(FUSE_MIN_READ_BUFFER, max_write_ + 4096) * 4);
    for (;;) {
        pollfd fds[2] = {{fuse_, POLLIN, 0}, {stop_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before the device, so a stop wins over calls still queued. Nothing reads the
        // eventfd, so it stays readable.
        if (fds[1].revents) return;
        const ssize_t got = ::read(fuse_, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ENOENT) continue;
            return;
        }
        if (static_cast<std::size_t>(got) < sizeof(fuse_in_header)) continue;
        fuse_in_header in{};
        std::memcpy(&in, buffer.data(), sizeof in);
        // `body` points into `buffer`, which the next read overwrites: a serve_ that answers later
        // must copy what it needs.
        const FuseCall call{in.opcode, in.unique, in.nodeid, buffer.data() + sizeof in,
                            static_cast<std::size_t>(got) - sizeof in};
        switch (in.opcode) {
            case FUSE_INIT:
                answer_start(call);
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
                serve_(call);
        }
    }
}

}  // namespace tolvarin::test
