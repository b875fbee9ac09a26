/*
 * Checks how find_claude chooses a tool and what is_executable accepts, using stub files in
 * temporary folders. The search takes PATH and the home folder as arguments, so its cases leave
 * the environment alone. The shared install folders can't be redirected that way, so the search
 * tests are skipped when a tool is there.
 */
#include "pipeline/claude_code/find_claude.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace tolvarin::pipeline::claude_code {
namespace {

namespace fs = std::filesystem;

void make_tool(const fs::path& folder, mode_t mode) {
    fs::create_directories(folder);
    test::write_file(folder / "claude", "#!/bin/sh\n");
    ::chmod((folder / "claude").c_str(), mode);
}

// These folders lie outside the temporary tree, so a tool in one of them could be found where a
// case expects nothing.
bool system_has_claude() { return is_executable("/opt/homebrew/bin/claude") || is_executable("/usr/local/bin/claude"); }

TEST(FindClaude, SearchesPathThenHomeFoldersInOrder) {
    if (system_has_claude()) GTEST_SKIP() << "a claude is installed in the shared folders";
    test::TempDir dir;
    const fs::path a = dir / "a", b = dir / "b", c = dir / "c", home = dir / "home";
    make_tool(a, 0644);  // not executable: skipped
    make_tool(b, 0755);
    make_tool(c, 0700);
    make_tool(home / ".local" / "bin", 0755);
    make_tool(home / ".claude" / "local", 0755);
    // There is no .local/bin beside this one, so the search has to get as far as .claude/local;
    // under `home` the stub in .local/bin comes first.
    make_tool(dir / "only-claude-local" / ".claude" / "local", 0755);
    fs::create_directories(dir / "empty");
    struct Case {
        const char* name;
        std::optional<std::string> path;
        std::optional<fs::path> home;
        std::optional<fs::path> found;
    };
    // The first case passes over a, whose file has mode 0644, and stops at b although c would do
    // as well; the second swaps the order and expects c.
    const Case cases[] = {
        {"first executable on PATH wins", a.string() + ":" + b.string() + ":" + c.string(), home, b / "claude"},
        {"order of PATH", c.string() + ":" + b.string(), home, c / "claude"},
        {"home .local/bin after PATH", a.string(), home, home / ".local" / "bin" / "claude"},
        {"home .claude/local", std::nullopt, dir / "only-claude-local",
         dir / "only-claude-local" / ".claude" / "local" / "claude"},
        {"nothing anywhere", (dir / "empty").string(), dir / "empty", std::nullopt},
        {"no PATH, no home", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(find_claude(k.path, k.home), k.found);
    }
}

TEST(FindClaude, EmptyAndRelativeFoldersAreSkipped) {
    if (system_has_claude()) GTEST_SKIP() << "a claude is installed in the shared folders";
    test::TempDir dir;
    // Each relative form would find a tool from the working folder.
    make_tool(dir.path(), 0755);
    make_tool(dir / "rel", 0755);
    make_tool(dir / "abs", 0755);
    make_tool(dir / ".local" / "bin", 0755);
    make_tool(dir / ".claude" / "local", 0755);
    make_tool(dir / "rel" / ".local" / "bin", 0755);
    const fs::path before = fs::current_path();
    // From here `rel` names a folder that does hold an executable stub, so an empty result shows
    // that the entry was skipped. The working folder belongs to the whole process, hence the
    // return to `before` at the end.
    fs::current_path(dir.path());
    struct Case {
        const char* name;
        std::string path;
        std::optional<fs::path> home;
        std::optional<fs::path> found;
    };
    // `::.:rel:` plus the absolute folder splits into two empty entries, a dot, `rel` and abs, and
    // only the last may answer. An empty home joined with .local/bin would give a relative path
    // that exists here.
    const Case cases[] = {
        {"empty value", "", std::nullopt, std::nullopt},
        {"empty entries", ":", std::nullopt, std::nullopt},
        {"dot", ".", std::nullopt, std::nullopt},
        {"relative folder", "rel:./rel", std::nullopt, std::nullopt},
        {"absolute after the skipped ones", "::.:rel:" + (dir / "abs").string(), std::nullopt, dir / "abs" / "claude"},
        {"empty home", "", fs::path(""), std::nullopt},
        {"dot home", "", fs::path("."), std::nullopt},
        {"relative home", "", fs::path("rel"), std::nullopt},
        {"absolute home still searched", "", dir.path(), dir / ".local" / "bin" / "claude"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(find_claude(c.path, c.home), c.found);
    }
    fs::current_path(before);
}

TEST(IsExecutable, RegularFilesWithAnExecuteBitAfterLinks) {
    test::TempDir dir;
    test::write_file(dir / "plain", "x");
    ::chmod((dir / "plain").c_str(), 0644);
    // In 0610 and 0601 the owner has no execute bit, so asking what the current user may run could
    // say no; any one of the three bits has to count.
    for (auto [name, mode] : {std::pair{"user", 0700}, {"group", 0610}, {"other", 0601}}) {
        test::write_file(dir / name, "x");
        ::chmod((dir / name).c_str(), static_cast<mode_t>(mode));
    }
    fs::create_symlink(dir / "user", dir / "link");
    fs::create_symlink(dir / "missing", dir / "dangling");
    // Folders usually carry execute bits too, so the mode alone can't decide.
    fs::create_directory(dir / "folder");
    struct Case {
        const char* name;
        fs::path path;
        bool executable;
    };
    const Case cases[] = {
        {"user bit", dir / "user", true},      {"group bit", dir / "group", true},
        {"other bit", dir / "other", true},    {"no bit", dir / "plain", false},
        {"link to one", dir / "link", true},   {"dangling link", dir / "dangling", false},
        {"folder", dir / "folder", false},     {"missing", dir / "missing", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_executable(c.path), c.executable);
    }
}

}  // namespace
}  // namespace tolvarin::pipeline::claude_code
