#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/core_fixture.h"
#include "audio/mp4/box.h"
#include "audio/mp4/box_writer.h"
#include "core/pipeline_state/pipeline_state.h"
#include "library/share/package_writer.h"
#include "recording/screenshots/screenshot_list.h"
#include "support/command_output.h"
#include "support/link_races.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;
using share::ShareOptions;
using test::CoreFixture;

// An audio file whose movie header tells its length; enough for the share's
// description line, which is all that reads it.
std::string audio_lasting(std::uint32_t ms) {
    using namespace audio::mp4;
    BoxWriter w;
    const auto moov = w.begin(fourcc("moov"));
    const auto mvhd = w.begin(fourcc("mvhd"));
    w.u8(0);
    w.u24(0);
    w.u32(0);
    w.u32(0);
    w.u32(1000);
    w.u32(ms);
    w.zeros(80);
    w.end(mvhd);
    w.end(moov);
    return w.take();
}

// A recording folder with every file a share reads, each marked with `mark`.
void fill(const fs::path& dir, const std::string& mark, std::uint32_t audio_ms) {
    fs::create_directories(dir);
    PipelineState state;
    state.kind = RecordingType::Meeting;
    state.stage = PipelineStage::Done;
    state.updated_at = "2026-11-05T20:00:00";
    ASSERT_TRUE(pipeline_state::write_state(dir, state).has_value());
    test::write_file(dir / "summary.md", "# " + mark + " summary\n\nshot-00m01s.png\n");
    test::write_file(dir / "transcript.md", "# Transcript\n\n" + mark + " words\n");
    for (const char* shot : {"shot-00m01s.png", "shot-00m02s.png"}) {
        test::write_file(dir / shot, mark + " image " + shot);
        ASSERT_TRUE(screenshots::append(dir, screenshots::Shot{shot, 1000}).has_value());
    }
    test::write_file(dir / "audio.m4a", audio_lasting(audio_ms));
}

// The names and the contents of the entries of a ZIP package: what a
// package holds, without the times it was written at.
std::string zip_entries(const fs::path& zip) {
    const std::string quoted = "'" + zip.string() + "'";
    return test::command_output("zipinfo -1 " + quoted) + "--\n" + test::command_output("unzip -p " + quoted);
}

// Sharing, mailing and archiving a recording while its folder is swapped for
// a link to another recording: every package is whole and from the right
// folder, or refused; the other folder never receives an archive marker.
TEST(RecordingFolderSwap, PackagesAreWholeFromTheRightFolderOrRefused) {
    CoreFixture f;
    f.make();
    ASSERT_TRUE(f.core->create_project("Team").has_value());
    const std::string folder = "20261105-1951";
    const fs::path right = f.root() / "Team" / folder;
    const fs::path other = f.root() / "Team" / "20261105-1952";
    fill(right, "right", 5000);
    fill(other, "wrong", 9000);
    const fs::path out = f.dir / "out";
    fs::create_directories(out);

    const ShareOptions html{"Team", folder, ShareFormat::Html, true, true, false, std::nullopt};
    const ShareOptions zip{"Team", folder, ShareFormat::Zip, true, true, true, std::nullopt};
    // What each share gives when nothing moves.
    ASSERT_TRUE(f.core->write_share(html, out / "expected.html", share::Placement::Replace).has_value());
    ASSERT_TRUE(f.core->write_share(zip, out / "expected.zip", share::Placement::Replace).has_value());
    const std::string expected_html = test::read_file(out / "expected.html");
    const std::string expected_zip = zip_entries(out / "expected.zip");
    const std::string expected_mail = f.core->share_mailto(html).value();
    ASSERT_NE(expected_html.find("right words"), std::string::npos);
    ASSERT_NE(expected_zip.find("right image shot-00m02s.png"), std::string::npos);
    ASSERT_NE(expected_mail.find("right%20summary"), std::string::npos);

    // An operation that meets the link, or the moment between the swap's
    // moves when the name holds nothing, finds no recording there. Which
    // operations meet it depends on when the swaps come, so each is checked,
    // never their number.
    const auto expect_refusal = [](const AppError& e) {
        EXPECT_EQ(e, AppError(AppError::Kind::RecordingNotFound)) << e.display();
    };
    {
        test::FolderSwapper swapper(right, other);
        ASSERT_TRUE(swapper.wait_for_swap());
        for (int round = 0; round < 25; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));

            auto page = f.core->write_share(html, out / "page.html", share::Placement::Replace);
            if (page) ASSERT_EQ(test::read_file(out / "page.html"), expected_html);
            if (!page) expect_refusal(page.error());

            auto package = f.core->write_share(zip, out / "package.zip", share::Placement::Replace);
            if (package) ASSERT_EQ(zip_entries(out / "package.zip"), expected_zip);
            if (!package) expect_refusal(package.error());

            auto mail = f.core->share_mailto(html);
            if (mail) ASSERT_EQ(*mail, expected_mail);
            if (!mail) expect_refusal(mail.error());

            for (bool archived : {true, false}) {
                auto marked = f.core->set_recording_archived("Team", folder, archived);
                if (!marked) expect_refusal(marked.error());
                ASSERT_FALSE(fs::exists(other / "archive.json"));
            }
        }
    }
    EXPECT_TRUE(fs::is_directory(right) && !fs::is_symlink(right));
    EXPECT_FALSE(fs::exists(other / "archive.json"));
    EXPECT_EQ(test::read_file(other / "summary.md"), "# wrong summary\n\nshot-00m01s.png\n");
}

}  // namespace
}  // namespace tolvarin
