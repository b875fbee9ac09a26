/*
 * Checks the default configuration: setting the force-CPU variable, even to an empty string or to
 * 0, turns the GPU off, and the thread count stays within 1 to 8.
 */
#include "pipeline/whisper/whisper_config.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace tolvarin::pipeline::whisper {
namespace {

TEST(WhisperConfig, ForceCpuVariableTurnsTheGpuOffWhateverItsValue) {
    struct Case {
        const char* name;
        std::optional<std::string> value;
        bool use_gpu;
    };
    const Case cases[] = {
        {"absent", std::nullopt, true},
        {"empty", "", false},
        {"zero", "0", false},
        {"one", "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built inside the loop, so the setting of one case ends before the next case starts.
        test::ScopedEnv env(kForceCpuVariable, c.value);
        EXPECT_EQ(WhisperConfig::defaults().use_gpu, c.use_gpu);
    }
}

TEST(WhisperConfig, DefaultsDetectAndUseAtMostEightThreads) {
    const WhisperConfig config = WhisperConfig::defaults();
    EXPECT_EQ(config.language, "auto");
    EXPECT_FALSE(config.vad.has_value());
    EXPECT_GE(config.threads, 1);
    EXPECT_LE(config.threads, 8);
}

}  // namespace
}  // namespace tolvarin::pipeline::whisper
