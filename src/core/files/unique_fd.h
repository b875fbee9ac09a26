#pragma once

#include <cerrno>
#include <utility>

#include <unistd.h>

namespace tolvarin {

// Owns one file descriptor and closes it when it goes. Moving hands the
// descriptor over; a moved-from owner holds nothing.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() { reset(); }

    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return valid(); }

    // Gives up ownership without closing.
    int release() noexcept { return std::exchange(fd_, -1); }

    // Closes the held descriptor (its error is lost) and takes `fd`.
    void reset(int fd = -1) noexcept {
        int old = std::exchange(fd_, fd);
        if (old >= 0) ::close(old);
    }

    // Closes now and answers 0 or the errno of close. Writers need this: on
    // some file systems a delayed write error is only reported by close. The
    // descriptor is gone either way (Linux frees it even on EINTR), so it is
    // never closed twice.
    int close() noexcept {
        int old = release();
        if (old < 0) return 0;
        return ::close(old) == 0 ? 0 : errno;
    }

private:
    int fd_ = -1;
};

}  // namespace tolvarin
