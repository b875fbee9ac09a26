#include "shell/assets/asset_allow_list.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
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
    const fs::path shot = root / "shots" / "shot.png";
    ASSERT_TRUE(list.allow(shot));
    // Served while nothing moves, so that a refusal below is the swap's.
    ASSERT_EQ(list.read(shot).value_or(""), "png bytes");

    std::atomic<bool> done = false;
    std::atomic<bool> exchanged = false;
    std::thread swapper([&] {
        while (!done) {
            if (::renameat2(AT_FDCWD, (root / "shots").c_str(), AT_FDCWD, (root / "swap").c_str(), RENAME_EXCHANGE) ==
                0) {
                exchanged = true;
            }
        }
    });
    // The reads meet a folder that the link has taken already.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!exchanged && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // Each read serves the allowed file or is refused; which of them the
    // swaps meet depends on when they come, so each is checked, never their
    // number.
    const AppError refusal = AppError::io("asset not allowed: " + shot.string());
    for (int i = 0; i < 5000 && exchanged; ++i) {
        auto bytes = list.read(shot);
        if (bytes ? *bytes == "png bytes" : bytes.error() == refusal) continue;
        ADD_FAILURE() << "read " << i << ": " << (bytes ? "served " + *bytes : bytes.error().display());
        break;
    }
    done = true;
    swapper.join();
    EXPECT_TRUE(exchanged.load()) << "the folder was never exchanged";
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
