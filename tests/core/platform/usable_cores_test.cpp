#include "core/platform/usable_cores.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/scoped_affinity.h"

namespace tolvarin::platform {
namespace {

// A process that taskset or a cpuset narrowed sees fewer processors than the
// machine has online; the count must follow the narrowing.
TEST(UsableCores, FollowsTheThreadsAffinity) {
    for (const int count : {1, 2}) {
        SCOPED_TRACE(count);
        test::ScopedAffinity narrow(count);
        if (!narrow.pinned()) {
            std::printf("fewer than %d processors to pin to: case skipped\n", count);
            continue;
        }
        EXPECT_EQ(usable_cores(), count);
    }
}

}  // namespace
}  // namespace tolvarin::platform
