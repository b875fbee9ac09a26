#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "audio/mp4/mvhd.h"
#include "library/import/fixed_clock.h"
#include "library/import/import_file.h"
#include "library/import/import_info.h"
#include "library/import/made_audio.h"
#include "recording/encoder/finish_fragmented.h"
#include "recording/encoder/libav_m4a_encoder.h"
#include "recording/encoder/platform_default.h"
#include "support/link_races.h"
#include "support/temp_dir.h"

namespace tolvarin::import {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Whoever can write into the library while a file is imported plants links,
// or second names of an outside file, under the names the import writes, or
// swaps the new recording folder for a link to a folder holding the
// program's own names. The import never writes outside the folder it
// claimed: it ends whole there, or fails and takes that folder away.
TEST(ImportLinks, NoNameOrSwappedFolderLeadsTheImportOutside) {
    enum class Plant { Link, SecondName, FolderSwap, LinkAgainAndAgain };
    struct Case {
        const char* name;
        std::string at;
        Plant plant;
    };
    const std::string importing(kImportingName);
    const std::string finishing = recording::encoder::finishing_path(importing).string();
    const Case cases[] = {
        {"a link at the importing name", importing, Plant::Link},
        {"a second name of the outside file at the importing name", importing, Plant::SecondName},
        {"a link at the finishing file's name", finishing, Plant::Link},
        {"a second name of the outside file at the finishing file's name", finishing, Plant::SecondName},
        {"a link at audio.m4a", "audio.m4a", Plant::Link},
        {"a link at import.json", std::string(kImportInfoFile), Plant::Link},
        {"the recording folder swapped for a link", "", Plant::FolderSwap},
        {"a link made again and again at the finishing file's name", finishing, Plant::LinkAgainAndAgain},
    };
    TempDir dir;
    const fs::path source = test::ffmpeg(dir / "Call.wav", test::tone(48000, 3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir run;
        const fs::path root = run / "Library";
        const fs::path outside = run / "outside";
        fs::create_directories(root);
        const fs::path victim = test::user_notes_in(outside);
        {
            // The program's own names, as another library's import cut
            // short holds them.
            auto cut = recording::encoder::LibavM4aEncoder::create(outside / kImportingName, 48000);
            ASSERT_TRUE(cut.has_value()) << cut.error().display();
            std::vector<float> tone(5 * 48000);
            for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(0.0288f * static_cast<float>(i));
            ASSERT_TRUE((*cut)->write(tone));
        }
        test::write_file(outside / "audio.m4a", "another recording");
        const auto before = test::tree_of(outside);

        // The names are planted once the import has claimed its folder, just
        // before the encoder makes its file there; the swap right after.
        fs::path claimed;
        std::optional<test::LinkPlanter> planter;
        const recording::encoder::EncoderFactory real = recording::encoder::platform_default();
        const recording::encoder::EncoderFactory planting = [&](const fs::path& path, std::uint32_t rate) {
            claimed = fs::canonical(path.parent_path());
            if (c.plant == Plant::Link) fs::create_symlink(victim, claimed / c.at);
            if (c.plant == Plant::SecondName) fs::create_hard_link(victim, claimed / c.at);
            if (c.plant == Plant::LinkAgainAndAgain) planter.emplace(claimed / c.at, victim);
            auto made = real(path, rate);
            if (c.plant == Plant::FolderSwap) test::swap_for_link(claimed, outside);
            return made;
        };
        auto imported = import_file(root, "Inbox", ImportItem{source.string(), std::nullopt, ""}, ImportSource::File,
                                    planting, test::FixedClock{});
        planter.reset();

        EXPECT_EQ(test::tree_of(outside), before);
        ASSERT_FALSE(claimed.empty());
        const fs::path folder = c.plant == Plant::FolderSwap ? fs::path(claimed.string() + ".aside") : claimed;
        if (!imported) {
            // Only a link that comes back faster than the import takes the
            // name refuses it; what it wrote is taken away again (the folder
            // too, unless the planter's link came back into it).
            EXPECT_EQ(c.plant, Plant::LinkAgainAndAgain) << imported.error().display();
            EXPECT_FALSE(fs::exists(fs::symlink_status(folder / kImportingName)));
            EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "audio.m4a")));
            continue;
        }
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "audio.m4a")));
        auto header = audio::mp4::read_mvhd(folder / "audio.m4a");
        EXPECT_TRUE(header.has_value());
        if (header) {
            EXPECT_EQ(header->duration_ms, 3000u);
        }
        EXPECT_TRUE(read_info(folder).has_value());
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder / kImportingName)));
    }
}

}  // namespace
}  // namespace tolvarin::import
