#pragma once

#include <expected>

#include "core/files/unique_fd.h"

namespace tolvarin::process {

// An eventfd that a pipe thread polls beside its pipe: raising it makes the
// thread give up at once, even when the far end of the pipe never closes
// (a grandchild may hold it open).
class Wakeup {
public:
    static std::expected<Wakeup, int> create();

    void raise() const;
    int fd() const { return fd_.get(); }

private:
    explicit Wakeup(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

}  // namespace tolvarin::process
