/*
 * Runs offer_to_main against a fake shell that logs its calls, and checks that the window is shown
 * before the offer is announced, whether or not the announcement succeeds.
 */
#include "app/offer_to_main.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tolvarin {
namespace {

// Records what was asked of the shell, in order.
class FakeShell final : public MainWindowShell {
public:
    explicit FakeShell(bool emit_fails) : emit_fails_(emit_fails) {}

    void show_main() override { calls.emplace_back("show_main"); }
    Result<void> emit_import_offer() override {
        calls.emplace_back("emit_import_offer");
        // The call is logged before the failure is returned, so the failing case expects the same
        // two entries as the other.
        if (emit_fails_) return fail(AppError::io("window gone"));
        return {};
    }

    std::vector<std::string> calls;

private:
    bool emit_fails_;
};

TEST(OfferToMain, ShowsTheMainWindowThenAnnouncesTheOffer) {
    struct Case {
        const char* name;
        bool emit_fails;
    };
    const Case cases[] = {{"emitted", false}, {"an event that cannot be emitted is dropped", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeShell shell(c.emit_fails);
        offer_to_main(shell);
        EXPECT_EQ(shell.calls, (std::vector<std::string>{"show_main", "emit_import_offer"}));
    }
}

}  // namespace
}  // namespace tolvarin
