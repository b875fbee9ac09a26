/*
 * Runs pick_config over a table of device ranges and compares the chosen microphone configuration
 * with the expected one. Together the rows fix the order of preference and the limits on the rate,
 * so a change to either shows up as a named case.
 */
#include "audio/mic/pick_config.h"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace tolvarin::audio::mic {
namespace {

TEST(PickConfig, ChoosesRateFormatAndChannelsByPreference) {
    struct Case {
        const char* name;
        std::vector<ConfigRange> ranges;
        // Empty when no range offers a usable rate; the optionals are compared whole, so no choice
        // must match no choice.
        std::optional<MicConfig> expected;
    };
    // A range containing 48000 beats one without it, then F32 goes before I16 before U16, then
    // fewer channels win. Without 48000 the rate is the range's maximum, capped at 96000: 50000 to
    // 192000 gives 96000, but 100000 to 192000 starts above the cap and is unusable, as is a
    // maximum of 7999.
    const Case cases[] = {
        {"format comes before channel count",
         {{44100, 48000, 2, MicFormat::F32}, {8000, 48000, 1, MicFormat::I16}},
         MicConfig{48000, 2, MicFormat::F32}},
        {"fewer channels among equal formats",
         {{8000, 48000, 2, MicFormat::F32}, {8000, 48000, 1, MicFormat::F32}},
         MicConfig{48000, 1, MicFormat::F32}},
        {"identical ranges give the first",
         {{8000, 48000, 2, MicFormat::I16}, {8000, 48000, 2, MicFormat::I16}},
         MicConfig{48000, 2, MicFormat::I16}},
        {"I16 before U16", {{8000, 48000, 1, MicFormat::U16}, {8000, 48000, 2, MicFormat::I16}},
         MicConfig{48000, 2, MicFormat::I16}},
        {"44.1 kHz when 48 kHz is out of reach", {{8000, 44100, 2, MicFormat::F32}},
         MicConfig{44100, 2, MicFormat::F32}},
        {"48 kHz range wins over a better format without it",
         {{8000, 44100, 1, MicFormat::F32}, {44100, 96000, 2, MicFormat::U16}},
         MicConfig{48000, 2, MicFormat::U16}},
        {"highest rate of a low range", {{8000, 16000, 1, MicFormat::F32}}, MicConfig{16000, 1, MicFormat::F32}},
        {"wide range takes 48 kHz", {{8000, 192000, 2, MicFormat::F32}}, MicConfig{48000, 2, MicFormat::F32}},
        {"highest rate capped at 96 kHz", {{50000, 192000, 1, MicFormat::F32}}, MicConfig{96000, 1, MicFormat::F32}},
        {"only rates above 96 kHz", {{100000, 192000, 1, MicFormat::F32}}, std::nullopt},
        {"only rates below 8 kHz", {{4000, 7999, 1, MicFormat::F32}}, std::nullopt},
        {"minimum above maximum", {{48000, 8000, 1, MicFormat::F32}}, std::nullopt},
        {"unusable ranges take no part",
         {{100000, 192000, 1, MicFormat::F32}, {8000, 22050, 2, MicFormat::I16}},
         MicConfig{22050, 2, MicFormat::I16}},
        {"exactly 8 kHz", {{8000, 8000, 1, MicFormat::U16}}, MicConfig{8000, 1, MicFormat::U16}},
        {"no ranges", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pick_config(c.ranges), c.expected);
    }
}

}  // namespace
}  // namespace tolvarin::audio::mic
