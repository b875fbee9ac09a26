#include "shell/assets/asset_allow_list.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tolvarin::shell {
namespace {

namespace fs = std::filesystem;

struct AllowFixture {
    test::TempDir dir;
    AssetAllowList list;
    fs::path shot() const { return fs::canonical(dir.path()) / "shot.png"; }
    AllowFixture() { test::write_file(dir / "shot.png", "png bytes"); }
};

TEST(AssetAllowList, ServesExactlyTheAllowedFile) {
    AllowFixture f;
    ASSERT_TRUE(f.list.allow(f.shot()));
    EXPECT_EQ(f.list.read(f.shot()).value_or(""), "png bytes");

    test::write_file(f.dir / "other.png", "other");
    EXPECT_FALSE(f.list.read(fs::canonical(f.dir.path()) / "other.png"));
}

TEST(AssetAllowList, RefusesFoldersMissingFilesAndRelativePaths) {
    AllowFixture f;
    EXPECT_FALSE(f.list.allow(f.dir.path()));
    EXPECT_FALSE(f.list.allow(f.dir / "missing.png"));
    EXPECT_FALSE(f.list.allow("shot.png"));
    // Allowing a folder's file does not open the folder.
    ASSERT_TRUE(f.list.allow(f.shot()));
    EXPECT_FALSE(f.list.read(fs::canonical(f.dir.path())));
}

TEST(AssetAllowList, ALinkIsAllowedAsItsTargetAndALinkSwappedInLaterIsRefused) {
    AllowFixture f;
    fs::create_symlink(f.shot(), f.dir / "link.png");
    ASSERT_TRUE(f.list.allow(f.dir / "link.png"));
    EXPECT_TRUE(f.list.allowed(f.shot()));
    EXPECT_FALSE(f.list.read(f.dir / "link.png"));

    test::write_file(f.dir / "secret.txt", "secret");
    fs::remove(f.shot());
    fs::create_symlink(f.dir / "secret.txt", f.shot());
    EXPECT_FALSE(f.list.read(f.shot()));
}

TEST(AssetPathOf, DecodesTheAddressesTheBridgeMakes) {
    struct Case {
        const char* uri;
        const char* path;
    };
    const Case cases[] = {
        {"asset://localhost/%2Fhome%2Fa%20b%2Fshot.png", "/home/a b/shot.png"},
        {"asset://localhost//tmp/x.png?v=2", "/tmp/x.png"},
        {"asset://localhost/%2Ftmp%2F%C3%BC.png", "/tmp/\xC3\xBC.png"},
        {"asset://localhost/relative.png", ""},
        {"asset://localhost/%2Ftmp%00.png", ""},
        {"asset://localhost/%2", ""},
        {"asset://elsewhere/%2Ftmp%2Fx.png", ""},
        {"file:///tmp/x.png", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(asset_path_of(c.uri), fs::path(c.path));
    }
}

}  // namespace
}  // namespace tolvarin::shell
