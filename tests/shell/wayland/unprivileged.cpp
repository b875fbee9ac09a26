// Sway refuses to run as root, and the portals refuse callers of another
// user: as root, this test program runs itself again as an unprivileged
// user before any test starts.
#include "support/sway_session.h"

namespace {

[[gnu::constructor]] void switch_user() {
    tolvarin::test::run_as_unprivileged_user({TOLVARIN_TEST_OUTPUT});
}

}  // namespace
