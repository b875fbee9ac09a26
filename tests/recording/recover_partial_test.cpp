#include "recording/recorder/recover_partial.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "audio/chunk/split_m4a.h"
#include "audio/decode/decode_m4a.h"
#include "audio/mp4/fragmented_file.h"
#include "audio/mp4/movie.h"
#include "audio/mp4/sample_table.h"
#include "core/files/folder.h"
#include "recording/encoder/finish_fragmented.h"
#include "recording/encoder/libav_m4a_encoder.h"
#include "recording/m4a_test_support.h"
#include "recording/recorder/recorder.h"
#include "support/link_races.h"
#include "support/temp_dir.h"

namespace tolvarin::recording::recorder {
namespace {

namespace fs = std::filesystem;
namespace mp4 = audio::mp4;
using encoder::LibavM4aEncoder;
using test::TempDir;

constexpr std::uint32_t kRate = 48000;

// Records `seconds` of a tone into the folder's partial file. Without
// `finish` the encoder is dropped as a killed process would leave it: the
// fragments written so far are in the file, the rest is lost.
void record(const fs::path& dir, double seconds, bool finish) {
    auto encoder = LibavM4aEncoder::create(dir / kPartialName, kRate);
    ASSERT_TRUE(encoder.has_value()) << encoder.error().display();
    const auto tone = test::m4a::sine(kRate, seconds, 440, 0.5f);
    for (std::size_t at = 0; at < tone.size(); at += 480) {
        const std::size_t n = std::min<std::size_t>(480, tone.size() - at);
        ASSERT_TRUE((*encoder)->write(std::span(tone).subspan(at, n)));
    }
    if (finish) {
        ASSERT_TRUE((*encoder)->finish().has_value());
    }
}

struct Shown {
    std::size_t samples = 0;
    std::uint64_t edit_duration = 0;
    std::uint64_t edit_media_time = 0;
};

// What the finished file holds, read as the chunker and the decoder read it.
std::optional<Shown> shown(const std::string& file) {
    auto movie = mp4::parse_movie(file);
    if (!movie) return std::nullopt;
    const mp4::Track* track = mp4::choose_aac_track(*movie);
    if (!track) return std::nullopt;
    auto samples = mp4::read_samples(track->table, mp4::aac_sample_limit(movie->media_bytes, kRate));
    if (!samples) return std::nullopt;
    Shown out{samples->size(), 0, 0};
    // The edit list: the one entry after its version, flags and count.
    const std::size_t elst = test::m4a::find_box(file, "elst");
    if (elst != std::string::npos) {
        out.edit_duration = test::m4a::get_u32(file, elst + 16);
        out.edit_media_time = test::m4a::get_u32(file, elst + 20);
    }
    return out;
}

TEST(RecoverPartial, KeepsEveryCompleteFragmentAsIfStoppedThere) {
    // Fragments of two seconds: 7 s recorded leave three complete fragments
    // (the rest was still in memory when the process died).
    constexpr std::size_t kPerFragment = (2 * kRate + 1023) / 1024;
    struct Case {
        const char* name;
        double seconds;
        bool finish;
        // Bytes cut off the end, as a crash in the middle of a write does.
        std::size_t cut = 0;
        // Expected samples, or nothing when the partial cannot be saved.
        std::optional<std::size_t> samples;
        const char* error = "";
    };
    const Case cases[] = {
        {"three fragments written", 7.0, false, 0, 3 * kPerFragment},
        {"torn last fragment", 7.0, false, 100, 2 * kPerFragment},
        {"no fragment yet", 1.0, false, 0, 0},
        {"init segment cut off", 1.0, false, 0, std::nullopt,
         "The recording could not be read: the recording was cut off before its header was written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        record(dir.path(), c.seconds, c.finish);
        const fs::path partial = dir / kPartialName;
        if (c.cut > 0) fs::resize_file(partial, fs::file_size(partial) - c.cut);
        if (!c.samples) fs::resize_file(partial, 200);
        // A finish cut off before its rename leaves its temporary file.
        test::write_file(encoder::finishing_path(partial), "half a file");

        auto recovered = recover_partial(atomic::Folder::open(dir.path()).value());
        EXPECT_FALSE(fs::exists(encoder::finishing_path(partial)));
        if (!c.samples) {
            ASSERT_FALSE(recovered.has_value());
            EXPECT_EQ(recovered.error().message(), c.error);
            EXPECT_TRUE(fs::exists(partial));
            EXPECT_FALSE(fs::exists(dir / kAudioName));
            continue;
        }
        ASSERT_TRUE(recovered.has_value()) << recovered.error().display();
        EXPECT_EQ(*recovered, dir / kAudioName);
        EXPECT_FALSE(fs::exists(partial));
        const std::string file = test::read_file(*recovered);
        auto what = shown(file);
        ASSERT_TRUE(what.has_value());
        EXPECT_EQ(what->samples, *c.samples);
        if (*c.samples == 0) {
            // As a stop right after the start: a valid file without samples.
            auto pieces = audio::chunk::split_m4a_at(*recovered, 120000, {});
            ASSERT_FALSE(pieces.has_value());
            EXPECT_EQ(pieces.error().text(), "no samples");
            continue;
        }
        // The edit shows the recovered samples less the encoder's priming.
        EXPECT_GT(what->edit_media_time, 0u);
        EXPECT_EQ(what->edit_duration + what->edit_media_time, *c.samples * 1024);
        auto pieces = audio::chunk::split_m4a_at(*recovered, 120000, {});
        ASSERT_TRUE(pieces.has_value()) << pieces.error().display();
        ASSERT_EQ(pieces->size(), 1u);
        auto decoded = audio::decode::decode_m4a_mono_16k((*pieces)[0].bytes);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().display();
        EXPECT_NEAR(static_cast<double>(decoded->size()), *c.samples * 1024 / 3.0, 1024);
        EXPECT_GT(test::m4a::tone_share(*decoded, 16000, 440), 0.9);
    }
}

TEST(RecoverPartial, RenamesAPartialThatWasAlreadyFinished) {
    // A crash between the encoder's finish and the recorder's rename.
    TempDir dir;
    record(dir.path(), 3.0, true);
    const std::string finished = test::read_file(dir / kPartialName);
    auto recovered = recover_partial(atomic::Folder::open(dir.path()).value());
    ASSERT_TRUE(recovered.has_value()) << recovered.error().display();
    EXPECT_EQ(test::read_file(dir / kAudioName), finished);
    EXPECT_FALSE(fs::exists(dir / kPartialName));
}

// Whoever can write into the recording folder plants links, or second
// names of an outside file, under the names the recovery uses. The outside
// file is never written, and the recording ends up whole, or the recovery
// fails and leaves the partial file as it was for the next start.
TEST(RecoverPartial, NamesInTheFolderNeverLeadTheWritesOutside) {
    enum class Plant { Link, SecondName, LinkAgainAndAgain };
    struct Case {
        const char* name;
        const char* at;
        Plant plant;
    };
    const std::string finishing = encoder::finishing_path(std::string(kPartialName)).string();
    const Case cases[] = {
        {"a link at the finishing file's name", finishing.c_str(), Plant::Link},
        {"a second name of the outside file at the finishing file's name", finishing.c_str(), Plant::SecondName},
        {"a link at audio.m4a", "audio.m4a", Plant::Link},
        {"a link made again and again at the finishing file's name", finishing.c_str(), Plant::LinkAgainAndAgain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path folder = dir / "recording";
        const fs::path outside = dir / "outside";
        fs::create_directories(folder);
        const fs::path victim = test::user_notes_in(outside);
        record(folder, 5.0, false);
        const std::string partial = test::read_file(folder / kPartialName);
        if (c.plant == Plant::Link) fs::create_symlink(victim, folder / c.at);
        if (c.plant == Plant::SecondName) fs::create_hard_link(victim, folder / c.at);
        const auto before = test::tree_of(outside);

        // A link that comes back meets a recovery only now and then: it is
        // given many recoveries of the same crash to meet.
        const int rounds = c.plant == Plant::LinkAgainAndAgain ? 40 : 1;
        std::optional<test::LinkPlanter> planter;
        if (c.plant == Plant::LinkAgainAndAgain) planter.emplace(folder / c.at, victim);
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            fs::remove(folder / kAudioName);
            test::write_file(folder / kPartialName, partial);
            Result<fs::path> recovered = recover_partial(atomic::Folder::open(folder).value());
            EXPECT_EQ(test::tree_of(outside), before);
            if (!recovered) {
                // Refused cleanly: what the crash left is there for the next
                // start.
                EXPECT_EQ(test::read_file(folder / kPartialName), partial) << recovered.error().display();
                continue;
            }
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / kAudioName)));
            auto what = shown(test::read_file(folder / kAudioName));
            EXPECT_TRUE(what.has_value());
            if (what) {
                EXPECT_GT(what->samples, 90u);
            }
        }
    }
}

TEST(FragmentedRecording, FinishedFileMatchesWhatTheFragmentsHeld) {
    // The encoder's own finish goes through the fragments too: the samples
    // of the finished file are exactly the fragments' bytes, and its edit
    // shows exactly the samples that were written.
    TempDir dir;
    record(dir.path(), 5.0, false);
    const std::string fragmented = test::read_file(dir / kPartialName);
    auto fragments = mp4::read_fragmented(fragmented);
    ASSERT_TRUE(fragments.has_value());
    EXPECT_EQ(fragments->fragments, 2u);

    record(dir.path(), 5.0, true);
    const std::string file = test::read_file(dir / kPartialName);
    auto what = shown(file);
    ASSERT_TRUE(what.has_value());
    EXPECT_EQ(what->edit_duration, 5u * kRate);
    auto movie = mp4::parse_movie(file);
    auto samples = mp4::read_samples(mp4::choose_aac_track(*movie)->table, mp4::aac_sample_limit(movie->media_bytes, kRate));
    ASSERT_TRUE(samples.has_value());
    ASSERT_GE(samples->size(), fragments->samples.size());
    for (std::size_t i = 0; i < fragments->samples.size(); ++i) {
        // libavcodec's AAC encoder is deterministic for the same input.
        EXPECT_EQ(mp4::sample_bytes(file, (*samples)[i]),
                  std::string_view(fragmented).substr(fragments->samples[i].offset, fragments->samples[i].size));
    }
}

}  // namespace
}  // namespace tolvarin::recording::recorder
