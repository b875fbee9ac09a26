#include "shell/assets/asset_allow_list.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <thread>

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

TEST(AssetAllowList, AFolderSwappedForALinkWhileReadingNeverServesTheLinksTarget) {
    // "shots" is the allowed file's folder; another thread keeps exchanging
    // it with a link to a folder holding a file of the same name, so some
    // reads pass the path check with the folder and open through the link.
    test::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    fs::create_directories(root / "shots");
    fs::create_directories(root / "private");
    test::write_file(root / "shots" / "shot.png", "png bytes");
    test::write_file(root / "private" / "shot.png", "secret");
    fs::create_directory_symlink(root / "private", root / "swap");
    AssetAllowList list;
    ASSERT_TRUE(list.allow(root / "shots" / "shot.png"));

    std::atomic<bool> done = false;
    std::thread swapper([&] {
        while (!done) ::renameat2(AT_FDCWD, (root / "shots").c_str(), AT_FDCWD, (root / "swap").c_str(), RENAME_EXCHANGE);
    });
    int served = 0, leaked = 0;
    for (int i = 0; i < 5000; ++i) {
        auto bytes = list.read(root / "shots" / "shot.png");
        if (!bytes) continue;
        ++served;
        if (*bytes != "png bytes") ++leaked;
    }
    done = true;
    swapper.join();
    EXPECT_EQ(leaked, 0);
    EXPECT_GT(served, 0);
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
