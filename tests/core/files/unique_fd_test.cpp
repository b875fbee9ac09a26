/*
 * Checks that UniqueFd closes its descriptor when it goes out of scope, is assigned over or is
 * closed by hand, and that a move passes it on still open.
 */
#include "core/files/unique_fd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace tolvarin {
namespace {

// F_GETFD changes nothing and fails on a closed number. The answer holds only until another open
// reuses that number.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int open_null() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFd, ClosesWhenItGoes) {
    int raw = open_null();
    ASSERT_GE(raw, 0);
    { UniqueFd fd(raw); }
    EXPECT_FALSE(is_open(raw));
}

TEST(UniqueFd, MoveHandsOverAndAssignmentClosesTheOldOne) {
    int a = open_null();
    int b = open_null();
    UniqueFd first(a);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), a);

    UniqueFd third(b);
    third = std::move(second);
    EXPECT_FALSE(is_open(b));
    EXPECT_TRUE(is_open(a));
    EXPECT_EQ(third.get(), a);
}

TEST(UniqueFd, ExplicitCloseReportsAndLeavesNothingToCloseTwice) {
    int raw = open_null();
    UniqueFd fd(raw);
    EXPECT_EQ(fd.close(), 0);
    EXPECT_FALSE(fd.valid());
    EXPECT_FALSE(is_open(raw));
    // With nothing held, closing again reports success.
    EXPECT_EQ(fd.close(), 0);
}

}  // namespace
}  // namespace tolvarin
