/*
 * Checks that after ignore_sigpipe a write to a pipe without a reader returns EPIPE, where SIGPIPE
 * would by default end the process.
 */
#include "core/platform/signals.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

namespace tolvarin::process {
namespace {

TEST(IgnoreSigpipe, WriteToAClosedPipeFailsInsteadOfEndingTheProcess) {
    ignore_sigpipe();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    errno = 0;
    EXPECT_EQ(::write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(fds[1]);
}

}  // namespace
}  // namespace tolvarin::process
