/*
 * Follows a requested path to the finished answer: it is resolved to an entry of the embedded
 * table, the content type is taken from the extension, and the headers are added. Pages get the
 * content security policy extended with script sources, other files only the origin header. An
 * unknown path falls back to the index page, so the error answer needs a table with nothing in it.
 */
#include "shell/assets/asset_request.h"

#include <gtest/gtest.h>

#include "shell/config/app_identity.h"
#include "shell/config/security_policy.h"

namespace tolvarin::shell {
namespace {

// The policy passed in has no script-src of its own; answering a page appends it.
const AssetServing kServing{kContentSecurityPolicy, kAppOrigin};

// Gives the first header whose name matches exactly, case included. A missing header is nullopt,
// which lets a test tell it from one with an empty value.
std::optional<std::string> header(const AssetAnswer& answer, std::string_view name) {
    for (const auto& [key, value] : answer.headers)
        if (key == name) return value;
    return std::nullopt;
}

TEST(AssetRequest, ResolvesPathsToEntries) {
    struct Case {
        const char* path;
        const char* served;
    };
    // The rows show the forms a path may take: "/settings" finds "/settings.html", "/help" finds
    // "/help/index.html", and a query or fragment is left out of the lookup, so
    // "/settings?tab=about#top" also ends at "/settings.html". What matches nothing, such as
    // "/missing.png", gets the index page and not an error.
    const Case cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"index.html", "/index.html"},
        {"/settings", "/settings.html"},
        {"/settings.html", "/settings.html"},
        {"/settings.html?tab=models", "/settings.html"},
        {"/settings?tab=about#top", "/settings.html"},
        {"/help", "/help/index.html"},
        {"/help/", "/index.html"},  // a trailing slash does not name the folder
        {"/assets/", "/index.html"},
        {"/assets/main-Ab12Cd34.js", "/assets/main-Ab12Cd34.js"},
        {"/missing.png", "/index.html"},
        {"/../index.html", "/index.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const AssetEntry* entry = resolve_asset_path(embedded_asset_table(), c.path);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->key, std::string_view(c.served));
    }
}

TEST(AssetRequest, ContentTypeFromExtension) {
    struct Case {
        const char* key;
        const char* type;
    };
    // The key's last extension decides, and a key without one is served as plain bytes. In
    // "/assets/.js" the dot begins the name, so it counts as having no extension and is not a
    // script.
    const Case cases[] = {
        {"/index.html", "text/html"},
        {"/assets/main-Ab12Cd34.js", "text/javascript"},
        {"/assets/x.mjs", "text/javascript"},
        {"/assets/main-Ij90Kl12.css", "text/css"},
        {"/assets/a.woff2", "font/woff2"},
        {"/assets/a.woff", "font/woff"},
        {"/licenses.json", "application/json"},
        {"/icon.svg", "image/svg+xml"},
        {"/icon.png", "image/png"},
        {"/README", "application/octet-stream"},
        {"/assets/.js", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(asset_content_type(c.key), c.type);
    }
}

TEST(AssetRequest, PageCarriesPolicyWithSelfAndEveryScriptHash) {
    const auto& table = embedded_asset_table();
    for (const char* path : {"/", "/settings", "/help"}) {
        SCOPED_TRACE(path);
        AssetAnswer answer = answer_asset_request(table, path, kServing);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.content_type, "text/html");
        // The expected text is the base policy, then the script-src directive, then every hash of
        // the table with a space before it. The header is compared as one string, so the order of
        // the hashes counts too.
        std::string expected = std::string(kContentSecurityPolicy) + "; script-src 'self'";
        for (auto hash : table.script_hashes) expected += " " + std::string(hash);
        EXPECT_EQ(header(answer, "Content-Security-Policy"), expected);
        EXPECT_EQ(header(answer, "Access-Control-Allow-Origin"), "tolvarin://localhost");
        EXPECT_TRUE(answer.body.starts_with("<!doctype html>"));
    }
}

TEST(AssetRequest, NonPagesCarryOnlyTheOriginHeader) {
    AssetAnswer answer = answer_asset_request(embedded_asset_table(), "/assets/main-Ij90Kl12.css", kServing);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.content_type, "text/css");
    // With exactly one header, and that one shown to be the origin, there is no room for a policy
    // on a style sheet.
    ASSERT_EQ(answer.headers.size(), 1u);
    EXPECT_EQ(header(answer, "Access-Control-Allow-Origin"), "tolvarin://localhost");
}

TEST(AssetRequest, PolicyWithoutScriptsStillNamesSelf) {
    // The directive is written even without hashes, so scripts are ruled by script-src and not by
    // default-src.
    EXPECT_EQ(page_security_policy("default-src 'self'", {}), "default-src 'self'; script-src 'self'");
}

TEST(AssetRequest, NothingToServeAnswers500AsPlainText) {
    // An empty table lacks even the index page that unknown paths fall back to, which is what
    // brings out the 500.
    const AssetTable empty{};
    AssetAnswer answer = answer_asset_request(empty, "/settings", kServing);
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.content_type, "text/plain");
    EXPECT_EQ(answer.body, "asset not found: /settings");
    // The error answer keeps the origin header but has no policy, as its body is not a page.
    EXPECT_EQ(header(answer, "Access-Control-Allow-Origin"), "tolvarin://localhost");
    EXPECT_FALSE(header(answer, "Content-Security-Policy").has_value());
}

}  // namespace
}  // namespace tolvarin::shell
