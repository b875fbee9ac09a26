/*
 * Builds the application context from the embedded assets and asks for the page of each of its
 * windows as the running program would. The fixed values come first, so a new version, window or
 * permission has to be entered here too.
 */
#include "shell/config/app_context.h"

#include <gtest/gtest.h>

#include "shell/assets/asset_request.h"

namespace tolvarin::shell {
namespace {

// Every window's page is served from the table the context carries, under
// the context's own policy and origin.
TEST(AppContext, EveryWindowPageIsServedWithThePolicy) {
    auto context = build_app_context(embedded_asset_table());
    ASSERT_TRUE(context.has_value()) << context.error().display();
    EXPECT_EQ(context->version_text, "0.11.1");
    EXPECT_EQ(context->identifier, "app.tolvarin.desktop");
    EXPECT_EQ(context->origin, "tolvarin://localhost");
    EXPECT_FALSE(context->inject_global_script);
    ASSERT_EQ(context->windows.size(), 6u);
    EXPECT_EQ(context->permissions.allow.size(), 51u);
    EXPECT_FALSE(context->permissions.app_has_manifest);

    const AssetServing serving{context->content_security_policy, context->origin};
    for (const auto& window : context->windows) {
        SCOPED_TRACE(window.label);
        const AssetEntry* entry = resolve_asset_path(*context->assets, window.page);
        ASSERT_NE(entry, nullptr);
        // An unknown page would be answered with the index page and status 200, so the checks on
        // the answer alone could not notice a missing one. Comparing the key does.
        EXPECT_EQ(entry->key, "/" + window.page);
        AssetAnswer answer = answer_asset_request(*context->assets, "/" + window.page, serving);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.content_type, "text/html");
    }
}

}  // namespace
}  // namespace tolvarin::shell
