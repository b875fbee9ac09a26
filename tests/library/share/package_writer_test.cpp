/*
 * Tests that write share packages to disk and then judge the result from outside: by listing the
 * output folder, by comparing file bytes, and by running unzip and zipinfo on the archives. Each
 * test puts a recording in place through the fixture, turns it into Contents with collect(),
 * passes that to write_package and checks the path or error it gets back. Contents is collected
 * first, so a test can alter the recording or the output folder between choosing and writing. The
 * later tests add competing writers, an interrupted write, names already taken and a folder that
 * is swapped during the writes.
 */
#include "library/share/package_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "library/share/package_file.h"
#include "library/share/share_fixture.h"
#include "support/link_races.h"

namespace tolvarin::share {
namespace {

namespace fs = std::filesystem;
using tolvarin::test::read_file;
using tolvarin::test::TempDir;
using tolvarin::test::write_file;

// What a shell command prints, with its exit status.
std::pair<int, std::string> run(const std::string& command) {
    std::string out;
    // Only standard output is captured; what the command prints to standard error is not in the
    // returned string.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {-1, out};
    // The length given to append keeps zero bytes, so binary entries such as the audio can be
    // compared whole.
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
    // pclose returns the wait status, not the plain exit code: on Linux an exit code of 1 arrives
    // here as 256. Compare it with 0 only. The pipe is read to its end first, so the command is
    // never cut off while printing.
    return {::pclose(pipe), out};
}

// Quoting is needed for names with spaces such as "n 2.zip". The path must not contain a single
// quote, which would end the quoting early.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

class PackageWriter : public test::ShareFixture {
protected:
    // out_ is already constructed when this body runs. The folder has to exist because entries()
    // iterates over it, and that throws on a missing folder.
    PackageWriter() { fs::create_directories(out_dir()); }

    fs::path out_dir() const { return out_.path(); }

    // Every screenshot unless `shots` says otherwise.
    Contents collect(ShareFormat format, bool output, bool transcript, bool audio,
                     std::optional<std::vector<std::string>> shots = std::nullopt) {
        const ShareOptions options{kProject, kFolder, format, output, transcript, audio, std::move(shots)};
        auto r = Recording::open(root(), kProject, kFolder);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns
        // void.
        EXPECT_TRUE(r.has_value());
        auto c = Contents::collect(*r, options);
        EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().message());
        return *c;
    }

    // The summary names only the first of the two screenshots, so the tests cover one image that
    // the text mentions and one that it doesn't.
    void full_recording() {
        write_state(RecordingType::Meeting);
        write("summary.md", "# Plan\n\nshot-00m01s.png\n");
        write("transcript.md", "# Transcript\n\nhello\n");
        add_shot("shot-00m01s.png", 1000, std::string(20000, 'a'));
        add_shot("shot-00m02s.png", 2000, "second image");
        write_audio(5000);
    }

    // Every entry of the folder, sorted.
    std::set<std::string> entries() const {
        // Directory order is unspecified; a set makes exact comparison possible, and one stray
        // temporary file is enough to make it fail.
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(out_dir())) names.insert(e.path().filename().string());
        return names;
    }

    TempDir out_;
};

TEST_F(PackageWriter, HtmlLeavesOnlyItsTarget) {
    full_recording();
    const Contents c = collect(ShareFormat::Html, true, false, false);
    // This name is the target plus ".part", the one a simple temporary file would take. It must
    // survive with its content, so the writer's own temporary file needs another name.
    write_file(out_dir() / "x.html.part", "a file of the user");
    auto written = write_package(c, ShareFormat::Html, "x", out_dir() / "x.html", Placement::Replace);
    ASSERT_TRUE(written.has_value()) << written.error().message();
    EXPECT_EQ(written->path, out_dir() / "x.html");
    EXPECT_EQ(written->bytes, fs::file_size(out_dir() / "x.html"));
    EXPECT_EQ(read_file(out_dir() / "x.html"), c.standalone_page());
    EXPECT_EQ(entries(), (std::set<std::string>{"x.html", "x.html.part"}));
    EXPECT_EQ(read_file(out_dir() / "x.html.part"), "a file of the user");
}

TEST_F(PackageWriter, ZipEntriesReadBack) {
    full_recording();
    const Contents c = collect(ShareFormat::Zip, true, true, true);
    const fs::path target = out_dir() / "Team-pkg.zip";
    auto written = write_package(c, ShareFormat::Zip, "Team-pkg", target, Placement::Replace);
    ASSERT_TRUE(written.has_value()) << written.error().message();

    auto [tested, report] = run("unzip -t " + quoted(target));
    EXPECT_EQ(tested, 0) << report;
    auto [listed, listing] = run("zipinfo -1 " + quoted(target));
    // The comparison fixes the order of the entries as well as their names, and each one sits
    // below a folder named after the package.
    EXPECT_EQ(listing,
              "Team-pkg/summary.md\nTeam-pkg/transcript.md\nTeam-pkg/summary.html\nTeam-pkg/shot-00m01s.png\n"
              "Team-pkg/shot-00m02s.png\nTeam-pkg/audio.m4a\n");
    // Counts entries that are regular files with mode rw-r--r-- and normal deflate compression.
    // All six must match; a stored entry or another mode would lower the count.
    auto [long_listed, long_listing] = run("zipinfo " + quoted(target) + " | grep -c '^-rw-r--r--.* defN '");
    EXPECT_EQ(long_listing, "6\n") << run("zipinfo " + quoted(target)).second;

    struct Entry {
        const char* name;
        std::string expected;
    };
    // The summary's bare line "shot-00m01s.png" is expected as a Markdown image link, while
    // transcript, images and audio must come out byte for byte.
    const Entry expected[] = {
        {"summary.md", "# Plan\n\n![shot-00m01s.png](shot-00m01s.png)\n"},
        {"transcript.md", "# Transcript\n\nhello\n"},
        {"summary.html", c.zip_page()},
        {"shot-00m01s.png", read_file(dir() / "shot-00m01s.png")},
        {"shot-00m02s.png", "second image"},
        {"audio.m4a", read_file(dir() / "audio.m4a")},
    };
    for (const Entry& e : expected) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(run("unzip -p " + quoted(target) + " 'Team-pkg/" + e.name + "'").second, e.expected);
    }
}

TEST_F(PackageWriter, ZipWithOnlyAudio) {
    write_audio(5000);
    // An empty list means no screenshots, unlike the default nullopt, which means every
    // screenshot.
    const Contents c = collect(ShareFormat::Zip, false, false, true, std::vector<std::string>{});
    const fs::path target = out_dir() / "a.zip";
    ASSERT_TRUE(write_package(c, ShareFormat::Zip, "a", target, Placement::Replace).has_value());
    EXPECT_EQ(run("zipinfo -1 " + quoted(target)).second, "a/audio.m4a\n");
}

TEST_F(PackageWriter, FailingWriteLeavesOldTargetAndNoTemporaryFile) {
    full_recording();
    const Contents c = collect(ShareFormat::Zip, true, false, true);
    const fs::path target = out_dir() / "p.zip";
    write_file(target, "old package");
    // Gone between choosing and writing.
    fs::remove(dir() / "shot-00m02s.png");
    // The screenshot was present when collected, so the failure comes from the write itself. The
    // old package must keep its bytes, which means the target can't be touched before the new
    // package is complete.
    auto written = write_package(c, ShareFormat::Zip, "p", target, Placement::Replace);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().text(), "NotFound");
    EXPECT_EQ(read_file(target), "old package");
    EXPECT_EQ(entries(), (std::set<std::string>{"p.zip"}));

    // A link in its place is refused the same way.
    fs::create_symlink(dir() / "shot-00m01s.png", dir() / "shot-00m02s.png");
    written = write_package(c, ShareFormat::Zip, "p", target, Placement::Replace);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().text(), "symlink");
    EXPECT_EQ(entries(), (std::set<std::string>{"p.zip"}));
}

TEST_F(PackageWriter, ConcurrentWritersOfOneTarget) {
    full_recording();
    const Contents c = collect(ShareFormat::Zip, true, true, true);
    for (Placement placement : {Placement::Replace, Placement::KeepOthers}) {
        SCOPED_TRACE(placement == Placement::Replace ? "replace" : "keep others");
        fs::remove_all(out_dir());
        fs::create_directories(out_dir());
        constexpr int kWriters = 4;
        // Each slot starts as an error, so a writer that never ran fails the check below. Each
        // thread assigns only its own element, so no lock is needed.
        std::vector<Result<WrittenPackage>> results(kWriters, fail(AppError::io("not run")));
        {
            // The jthreads join when this scope closes, before results is read.
            std::vector<std::jthread> threads;
            for (int i = 0; i < kWriters; ++i) {
                threads.emplace_back([&, i] {
                    results[i] = write_package(c, ShareFormat::Zip, "n", out_dir() / "n.zip", placement);
                });
            }
        }
        std::set<fs::path> paths;
        for (const auto& r : results) {
            ASSERT_TRUE(r.has_value()) << r.error().message();
            paths.insert(r->path);
            EXPECT_EQ(run("unzip -tq " + quoted(r->path)).first, 0);
        }
        if (placement == Placement::Replace) {
            EXPECT_EQ(entries(), (std::set<std::string>{"n.zip"}));
        } else {
            // Four writers asking for "n.zip" must end with four different names: the plain one,
            // then the numbers 2 to 4 without a gap.
            EXPECT_EQ(entries(), (std::set<std::string>{"n.zip", "n 2.zip", "n 3.zip", "n 4.zip"}));
            EXPECT_EQ(paths.size(), static_cast<std::size_t>(kWriters));
        }
    }
}

// An end of the program that leaves a package being written removes its
// hidden file; a package that already took its name stays.
TEST_F(PackageWriter, EndRemovesOnlyTheFilesStillBeingWritten) {
    write("summary.md", "# S\n");
    const Contents c = collect(ShareFormat::Html, true, false, false);
    const fs::path target = out_dir() / "p.html";
    write_file(target, "old package");
    // Declared before the file that registers with it, so it outlives that file.
    atomic::UnfinishedFiles unfinished;
    // This package is finished under its final name before remove_all() runs, and so must not be
    // removed by it.
    ASSERT_TRUE(write_package(c, ShareFormat::Html, "q", out_dir() / "q.html", Placement::KeepOthers, &unfinished));
    {
        auto file = PackageFile::create_for(target, &unfinished);
        ASSERT_TRUE(file.has_value()) << file.error().message();
        ASSERT_TRUE(file->write("half a page"));
        ASSERT_TRUE(file->flush());
        // The three entries are the old p.html, the finished q.html and the file still being
        // written, which lies in the same folder as its target.
        ASSERT_EQ(entries().size(), 3u);
        unfinished.remove_all();
        EXPECT_EQ(entries(), (std::set<std::string>{"p.html", "q.html"}));
        // The writer that carries on cannot place what is gone.
        EXPECT_FALSE(file->replace(target).has_value());
    }
    // Checked again after the PackageFile is destroyed, so its cleanup must leave both finished
    // files alone too.
    EXPECT_EQ(read_file(target), "old package");
    EXPECT_EQ(entries(), (std::set<std::string>{"p.html", "q.html"}));
}

TEST_F(PackageWriter, KeepOthersNeverReplacesLinksOrFiles) {
    write("summary.md", "# S\n");
    const Contents c = collect(ShareFormat::Html, true, false, false);
    write_file(out_dir() / "m.html", "mine");
    // A dangling link: fs::exists reports false for it, yet its name must count as taken. With
    // "m.html" and "m 2.html" both in use, the package gets "m 3.html".
    fs::create_symlink(out_dir() / "nowhere", out_dir() / "m 2.html");
    auto written = write_package(c, ShareFormat::Html, "m", out_dir() / "m.html", Placement::KeepOthers);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->path, out_dir() / "m 3.html");
    EXPECT_EQ(read_file(out_dir() / "m.html"), "mine");
    EXPECT_TRUE(fs::is_symlink(out_dir() / "m 2.html"));
    // Had the writer followed the link, the package would have appeared here.
    EXPECT_FALSE(fs::exists(out_dir() / "nowhere"));
}

// The folder to save in swapped for a link and back again and again while
// packages are written into it: each package's part file is made, named and
// removed in the one folder it was opened in, so none is left behind in
// either folder, and each package is whole where it was placed or refused
// because the folder was away at the moment the writer looked for it. How
// many are written depends on when the swaps come, so each write is checked,
// never their number.
TEST_F(PackageWriter, AFolderSwappedForALinkMeanwhileLeavesNoPartFileAnywhere) {
    // Only the audio, which a package takes as it is: many packages in a
    // short while.
    write_audio(5000);
    const Contents c = collect(ShareFormat::Zip, false, false, true, std::vector<std::string>{});
    const fs::path folder = out_dir() / "exports";
    const fs::path other = out_dir() / "other";
    fs::create_directories(folder);
    fs::create_directories(other);
    {
        tolvarin::test::FolderSwapper swapper(folder, other);
        // Makes sure swapping is under way before the first write; otherwise early rounds could
        // run against a folder that stays still.
        ASSERT_TRUE(swapper.wait_for_swap());
        for (int round = 0; round < 300; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            auto written = write_package(c, ShareFormat::Zip, "p", folder / "p.zip", Placement::Replace);
            // A write may fail, but only with ENOENT; any other error fails the test.
            if (!written) {
                // Between the swap's moves neither the folder nor the link
                // holds the name.
                EXPECT_EQ(written.error(), AppError::from_errno(ENOENT)) << written.error().display();
            }
        }
    }
    // Looked at only after the swapper has gone out of scope. A package may have landed in either
    // folder, so p.zip is checked wherever it exists, while a leftover part file is wrong in both.
    for (const fs::path& dir : {folder, other}) {
        for (const auto& e : fs::directory_iterator(dir)) {
            EXPECT_FALSE(e.path().filename().string().ends_with(".part")) << e.path();
        }
        if (fs::exists(dir / "p.zip")) {
            EXPECT_EQ(run("zipinfo -1 " + quoted(dir / "p.zip")).second, "p/audio.m4a\n") << dir;
        }
    }
}

}  // namespace
}  // namespace tolvarin::share
