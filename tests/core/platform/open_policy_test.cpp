/*
 * Checks which links and paths may be handed to the desktop for opening. check_link() judges the
 * text alone and gives it back unchanged, while check_path() resolves links and dot-dot on the
 * real file system and gives back the place the path leads to, if that lies within one of the
 * roots. Refusals are Io errors whose exact messages are pinned here. The path tests share a
 * fixture that builds a library, an export folder and links leading in and out.
 */
#include "core/platform/open_policy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tolvarin::open_policy {
namespace {

namespace fs = std::filesystem;

TEST(OpenPolicy, LinksOnlyWebAndMail) {
    struct Case {
        const char* name;
        std::string link;
        bool allowed;
    };
    // The scheme is compared as a whole and without regard to case, so MailTo: passes but
    // https-evil: does not. The rest of the link matters too: a control character refuses it even
    // after an allowed scheme. The case with a NUL passes its length, 20 bytes of address plus the
    // NUL and the x, because the string would otherwise end before the character under test.
    const Case cases[] = {
        {"https", "https://example.com/a?b=c#d", true},
        {"http", "http://example.com", true},
        {"mailto", "mailto:someone@example.com?subject=Notes", true},
        {"scheme in capitals", "HTTPS://EXAMPLE.COM", true},
        {"scheme in mixed case", "MailTo:someone@example.com", true},
        {"file", "file:///etc/passwd", false},
        {"javascript", "javascript:alert(1)", false},
        {"data", "data:text/html,<script>alert(1)</script>", false},
        {"ftp", "ftp://example.com/file", false},
        {"option", "-x", false},
        {"option that looks like a link", "--https://example.com", false},
        {"empty", "", false},
        {"no scheme", "example.com", false},
        {"scheme-relative", "//example.com", false},
        {"leading blank", " https://example.com", false},
        {"scheme without colon", "https", false},
        {"scheme that only starts like https", "https-evil:x", false},
        {"newline", "https://example.com/\nX-Header: 1", false},
        {"nul", std::string("https://example.com/\0x", 22), false},
        {"delete", "https://example.com/\x7F", false},
        {"C1 control", "https://example.com/\xC2\x85", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = check_link(c.link);
        if (c.allowed) {
            ASSERT_TRUE(result.has_value()) << result.error().message();
            // The link comes back exactly as given; capitals in the scheme are not lowered.
            EXPECT_EQ(*result, c.link);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind(), AppError::Kind::Io);
            EXPECT_EQ(result.error().message(), "Only web and mail links can be opened");
        }
    }
}

TEST(OpenPolicy, LinksKeepNonAsciiText) {
    // Only C2 80..9F is a C1 control; other characters starting with C2 pass.
    std::string link = "https://example.com/caf\xC3\xA9/\xC2\xA9";
    EXPECT_EQ(check_link(link).value(), link);
}

class OpenPolicyPaths : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(library / "Inbox" / "20240501-0930");
        test::write_file(library / "Inbox" / "20240501-0930" / "summary.md", "x");
        fs::create_directories(exports);
        fs::create_directories(dir / "elsewhere");
        test::write_file(dir / "elsewhere" / "secret.txt", "x");
        // A link inside the library that leads out of it, and one that stays.
        fs::create_directory_symlink(dir / "elsewhere", library / "Escape");
        fs::create_directory_symlink(library / "Inbox", library / "Shortcut");
        // A root named through a link: compared by where it leads.
        fs::create_directory_symlink(library, dir / "library-link");
    }

    // Must stay the first member: the two paths below are initialised from it, and members are set
    // up in the order of declaration.
    test::TempDir dir;
    fs::path library = dir / "Library";
    fs::path exports = dir / "Exports";
};

TEST_F(OpenPolicyPaths, OnlyResolvedPathsInsideARoot) {
    // The first root is a link, so files given by their real path match only if roots are resolved
    // as well. The last one does not exist and must not spoil the check against the others.
    const std::vector<fs::path> roots = {dir / "library-link", exports, dir / "missing-root"};
    fs::path summary = library / "Inbox" / "20240501-0930" / "summary.md";
    struct Case {
        const char* name;
        fs::path path;
        fs::path resolved;  // empty: refused with `refusal`
        const char* refusal;
    };
    // What counts is where a path ends up, not how it is spelled. Shortcut leads to Inbox and is
    // answered with the path in Inbox, while Escape/secret.txt begins with the library's path yet
    // resolves to elsewhere and is refused. Relative paths are turned away with a message of their
    // own.
    const Case cases[] = {
        {"file inside the library", summary, summary, nullptr},
        {"the root itself", library, library, nullptr},
        {"second root", exports, exports, nullptr},
        {"link that stays inside", library / "Shortcut" / "20240501-0930", library / "Inbox" / "20240501-0930",
         nullptr},
        {"dot-dot inside", library / "Inbox" / ".." / "Inbox", library / "Inbox", nullptr},
        {"link that escapes the root", library / "Escape" / "secret.txt", {}, "That location is outside the library"},
        {"dot-dot out of the root", library / ".." / "elsewhere", {}, "That location is outside the library"},
        {"outside every root", dir / "elsewhere" / "secret.txt", {}, "That location is outside the library"},
        {"sibling with the root's name as prefix", dir / "Library2", {}, "That location is outside the library"},
        {"system file", "/etc/passwd", {}, "That location is outside the library"},
        {"missing file inside a root", library / "Inbox" / "nope.md", {}, "That location could not be found"},
        {"relative", "Library/Inbox", {}, "Only absolute paths can be opened"},
        {"option", "-x", {}, "Only absolute paths can be opened"},
        {"empty", "", {}, "Only absolute paths can be opened"},
    };
    // The sibling has to exist, so that it is refused for its place and not for being absent. A
    // plain text comparison would accept it, since Library2 begins with Library.
    fs::create_directory(dir / "Library2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = check_path(c.path, roots);
        // An empty resolved path marks a refusal; only then is the message compared.
        if (!c.resolved.empty()) {
            ASSERT_TRUE(result.has_value()) << result.error().message();
            EXPECT_EQ(*result, c.resolved);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind(), AppError::Kind::Io);
            EXPECT_EQ(result.error().message(), c.refusal);
        }
    }
}

// An empty list of roots allows nothing; it does not mean that there is no restriction.
TEST_F(OpenPolicyPaths, NoRootsRefusesEverything) {
    auto result = check_path(library, {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "That location is outside the library");
}

}  // namespace
}  // namespace tolvarin::open_policy
