#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "audio/mp4/mvhd.h"
#include "core/files/folder.h"
#include "recording/encoder/finish_fragmented.h"
#include "recording/encoder/libav_m4a_encoder.h"
#include "recording/encoder/platform_default.h"
#include "recording/fake_recording_parts.h"
#include "recording/m4a_test_support.h"
#include "recording/recorder/recorder.h"
#include "recording/recorder/recover_partial.h"
#include "support/link_races.h"
#include "support/temp_dir.h"

namespace tolvarin::recording::recorder {
namespace {

namespace fs = std::filesystem;
using test::ScriptedSource;
using test::TempDir;

constexpr std::uint32_t kLinksRate = 48000;

// Three seconds of a tone in blocks of 10 ms; the source then waits for the
// stop, as a microphone does.
std::unique_ptr<ScriptedSource> three_seconds() {
    ScriptedSource::Script script;
    const auto tone = test::m4a::sine(kLinksRate, 3.0, 440, 0.5f);
    for (std::size_t at = 0; at < tone.size(); at += 480) script.blocks.emplace_back(tone.begin() + at, tone.begin() + at + 480);
    return std::make_unique<ScriptedSource>(std::move(script), std::make_shared<test::SourceLog>());
}

// A partial file as an interrupted recording leaves it: whole fragments of a
// tone, never finished.
void left_by_a_crash(const fs::path& file) {
    auto encoder = encoder::LibavM4aEncoder::create(file, kLinksRate);
    ASSERT_TRUE(encoder.has_value()) << encoder.error().display();
    ASSERT_TRUE((*encoder)->write(test::m4a::sine(kLinksRate, 5.0, 220, 0.5f)));
}

// The length the finished file's header gives; nothing when it has none.
std::optional<std::uint64_t> header_ms(const fs::path& file) {
    auto header = audio::mp4::read_mvhd(file);
    if (!header) return std::nullopt;
    return header->duration_ms;
}

// Whoever can write into the library while the user records plants links,
// or second names of an outside file, under the names the recorder writes,
// or swaps the recording folder for a link to a folder holding the
// program's own names. The stop never writes outside the recording folder
// it started in, and the recording ends up whole there, or the stop fails
// and leaves the partial file for the next start's recovery.
TEST(RecorderLinks, NoNameOrSwappedFolderLeadsTheRecordingOutside) {
    enum class When { BeforeTheStart, WhileRecording, AgainAndAgainDuringTheStop };
    enum class Plant { Link, SecondName, FolderSwap };
    struct Case {
        const char* name;
        std::string at;
        Plant plant;
        When when;
    };
    const std::string partial(kPartialName);
    const std::string finishing = encoder::finishing_path(partial).string();
    const Case cases[] = {
        {"a link at the partial file's name", partial, Plant::Link, When::BeforeTheStart},
        {"a second name of the outside file at the partial file's name", partial, Plant::SecondName,
         When::BeforeTheStart},
        {"a link at the finishing file's name", finishing, Plant::Link, When::WhileRecording},
        {"a second name of the outside file at the finishing file's name", finishing, Plant::SecondName,
         When::WhileRecording},
        {"a link at audio.m4a", std::string(kAudioName), Plant::Link, When::WhileRecording},
        {"the recording folder swapped for a link", "", Plant::FolderSwap, When::WhileRecording},
        {"a link made again and again at the finishing file's name", finishing, Plant::Link,
         When::AgainAndAgainDuringTheStop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path folder = dir / "Team" / "20250102-1011";
        const fs::path outside = dir / "outside";
        fs::create_directories(folder);
        const fs::path victim = test::user_notes_in(outside);
        // The program's own names, as another library's recording holds them.
        left_by_a_crash(outside / kPartialName);
        test::write_file(outside / kAudioName, "another recording");
        const auto plant = [&] {
            if (c.plant == Plant::Link) fs::create_symlink(victim, folder / c.at);
            if (c.plant == Plant::SecondName) fs::create_hard_link(victim, folder / c.at);
            if (c.plant == Plant::FolderSwap) test::swap_for_link(folder, outside);
        };
        const auto before = test::tree_of(outside);

        Recorder recorder;
        if (c.when == When::BeforeTheStart) plant();
        ASSERT_TRUE(recorder.start(atomic::Folder::open(folder).value(), "Team", RecordingType::Meeting,
                                   three_seconds(), encoder::platform_default()));
        if (c.when == When::WhileRecording) plant();
        Result<fs::path> stopped = fail(AppError(AppError::Kind::NotRecording));
        {
            std::optional<test::LinkPlanter> planter;
            if (c.when == When::AgainAndAgainDuringTheStop) planter.emplace(folder / c.at, victim);
            stopped = recorder.stop();
        }

        EXPECT_EQ(test::tree_of(outside), before);
        const fs::path recorded = c.plant == Plant::FolderSwap ? fs::path(folder.string() + ".aside") : folder;
        if (!stopped) {
            // Only a link that comes back faster than the stop takes the
            // name refuses the stop; the partial file then holds every
            // fragment for the recovery.
            EXPECT_EQ(c.when, When::AgainAndAgainDuringTheStop) << stopped.error().display();
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(recorded / kPartialName)));
            EXPECT_TRUE(recover_partial(atomic::Folder::open(recorded).value()).has_value());
        }
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(recorded / kAudioName)));
        // A recovery knows no frame count and shows the last frame whole.
        const std::optional<std::uint64_t> length = header_ms(recorded / kAudioName);
        EXPECT_TRUE(length.has_value());
        if (length) {
            EXPECT_NEAR(static_cast<double>(*length), 3000.0, stopped ? 0.0 : 1024.0 * 1000 / kLinksRate);
        }
    }
}

}  // namespace
}  // namespace tolvarin::recording::recorder
