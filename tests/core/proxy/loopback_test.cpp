/*
 * Checks is_loopback against a table of host texts, each with the verdict expected for it.
 */
#include "core/proxy/loopback.h"

#include <gtest/gtest.h>

namespace tolvarin::proxy {
namespace {

TEST(IsLoopback, KnowsThisComputersNamesAndAddresses) {
    struct Case {
        const char* host;
        bool loopback;
    };
    const Case cases[] = {
        {"localhost", true},
        {"LocalHost", true},
        {"localhost.", true},
        {"app.localhost", true},
        {"[::1]", true},
        {"::1", true},
        {"0:0:0:0:0:0:0:1", true},
        {"127.0.0.1", true},
        {"127.0.0.2", true},
        {"127.255.255.255", true},
        {"localhost.lan", false},
        {"mylocalhost", false},
        {"128.0.0.1", false},
        {"::ffff:127.0.0.1", false},
        {"::2", false},
        {"127.1", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(is_loopback(c.host), c.loopback);
    }
}

}  // namespace
}  // namespace tolvarin::proxy
