// Runs the build tool on altered copies of the placeholder front-end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "shell/assets/script_hash.h"
#include "support/temp_dir.h"

namespace tolvarin::shell {
namespace {

namespace fs = std::filesystem;
// The tests never alter this folder; each works on a copy in a temporary folder of its own.
const fs::path kFixtureDist = fs::path(TOLVARIN_FIXTURES) / "frontend_dist";

// Goes through the shell, with quotes that keep a path with spaces in one piece. The result is the
// raw status of std::system, so callers only ask whether it is zero. Error output is dropped
// because several tests expect the tool to refuse.
int run_tool(const fs::path& dist, const fs::path& out) {
    std::string command = std::string("'") + TOLVARIN_EMBED_ASSETS + "' '" + dist.string() + "' '" + out.string() +
                          "' 2>/dev/null";
    return std::system(command.c_str());
}

TEST(EmbedAssetsTool, OneChangedScriptByteChangesItsHashAndTheTable) {
    test::TempDir dir;
    fs::copy(kFixtureDist, dir / "dist", fs::copy_options::recursive);
    ASSERT_EQ(run_tool(dir / "dist", dir / "before.cpp"), 0);

    const fs::path script = dir / "dist/assets/api-Ef56Gh78.js";
    std::string bytes = test::read_file(script);
    // The old hash has to be taken before the bytes are changed in place.
    const std::string old_hash = test::expected_script_hash(bytes);
    // Flipping the lowest bit of the middle byte keeps the length, and the file name stays as it
    // was, so only the content can account for a new hash. An 'a' (0x61) would become a '`'
    // (0x60).
    bytes[bytes.size() / 2] ^= 1;
    test::write_file(script, bytes);
    const std::string new_hash = test::expected_script_hash(bytes);
    ASSERT_EQ(run_tool(dir / "dist", dir / "after.cpp"), 0);

    const std::string before = test::read_file(dir / "before.cpp");
    const std::string after = test::read_file(dir / "after.cpp");
    // The first output must hold the old hash, or its absence from the second would prove nothing.
    EXPECT_NE(before.find(old_hash), std::string::npos);
    EXPECT_EQ(after.find(old_hash), std::string::npos);
    EXPECT_NE(after.find(new_hash), std::string::npos);
    EXPECT_NE(before, after);
    // A successful run must not leave its partial output behind.
    EXPECT_FALSE(fs::exists(dir / "after.cpp.partial"));
}

// The notes a front-end build keeps for the licence list are no page's:
// they are not embedded, and their contents are not looked at.
TEST(EmbedAssetsTool, LeavesOutTheBuildsNotesForTheLicenceList) {
    test::TempDir dir;
    fs::copy(kFixtureDist, dir / "dist", fs::copy_options::recursive);
    ASSERT_EQ(run_tool(dir / "dist", dir / "before.cpp"), 0);
    // Two folders of the same name: the one at the top of the build is skipped, the one under
    // assets is embedded like any other.
    fs::create_directories(dir / "dist/.notices");
    fs::create_directories(dir / "dist/assets/.notices");
    test::write_file(dir / "dist/.notices/script-packages.json", R"({"packages":{}})");
    // A link elsewhere in the build makes the tool refuse, as the test below shows, so the success
    // of the next run means that this folder is not examined at all.
    fs::create_symlink("/etc/hostname", dir / "dist/.notices/link");
    // A folder of that name anywhere else is the pages' own.
    test::write_file(dir / "dist/assets/.notices/page.css", "body{}");
    ASSERT_EQ(run_tool(dir / "dist", dir / "after.cpp"), 0);
    const std::string after = test::read_file(dir / "after.cpp");
    EXPECT_EQ(after.find("script-packages"), std::string::npos);
    EXPECT_NE(after.find("/assets/.notices/page.css"), std::string::npos);
}

TEST(EmbedAssetsTool, RefusesBuildFoldersItCannotServe) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas capture nothing; each gets the path
        // of a fresh copy.
        void (*alter)(const fs::path& dist);
    };
    const Case cases[] = {
        {"empty folder", [](const fs::path& dist) {
             // Removing and creating the folder again leaves one that exists but is empty, unlike
             // the last case, where there is none.
             fs::remove_all(dist);
             fs::create_directory(dist);
         }},
        {"font inlined as data URL in a style sheet", [](const fs::path& dist) {
             // The page policy names no source for fonts, so they fall under default-src 'self',
             // which does not cover data: URLs. A browser would block such a font, hence the
             // refusal at build time.
             test::write_file(dist / "assets/inline-X.css",
                              "@font-face{src:url(data:font/woff2;base64,d09GMgABAAAAA)}");
         }},
        {"font inlined as data URL in a script", [](const fs::path& dist) {
             // Scripts are searched as well as style sheets, and for the application/font-woff
             // type too, not only for font/woff2.
             test::write_file(dist / "assets/inline-Y.js", "const f = \"data:application/font-woff;base64,AA\";");
         }},
        {"symbolic link", [](const fs::path& dist) { fs::create_symlink("/etc/hostname", dist / "assets/link.js"); }},
        {"missing folder", [](const fs::path& dist) { fs::remove_all(dist); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        fs::copy(kFixtureDist, dir / "dist", fs::copy_options::recursive);
        c.alter(dir / "dist");
        // The unaltered copy is accepted in the tests above, so a refusal here is due to the
        // alteration.
        EXPECT_NE(run_tool(dir / "dist", dir / "out.cpp"), 0);
        // A refused build must leave neither a finished nor a partial output that a later build
        // step could pick up.
        EXPECT_FALSE(fs::exists(dir / "out.cpp"));
        EXPECT_FALSE(fs::exists(dir / "out.cpp.partial"));
    }
}

}  // namespace
}  // namespace tolvarin::shell
