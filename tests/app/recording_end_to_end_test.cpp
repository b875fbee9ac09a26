#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_core.h"
#include "audio/resample/linear_resampler.h"
#include "core/pipeline_state/pipeline_state.h"
#include "app/loopback_services.h"
#include "fakes/fake_deps.h"
#include "pipeline/engines/default_providers.h"
#include "pipeline/http/curl_http_client.h"
#include "pipeline/net/net_test_helpers.h"
#include "recording/encoder/platform_default.h"
#include "recording/m4a_test_support.h"
#include "support/fake_anthropic_server.h"
#include "support/fake_openai_server.h"
#include "support/temp_dir.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint32_t kRate = 48000;

// Five seconds of espeak-ng speech at the microphone's rate, padded with
// silence or cut to length. Nothing when espeak-ng did not speak.
std::optional<std::vector<float>> five_seconds_of_speech(const fs::path& dir) {
    auto speech = test::m4a::speak(
        "Good morning everyone. Today we plan the release of the recorder and agree on the next steps.", dir);
    if (!speech) return std::nullopt;
    auto resampler = audio::resample::LinearResampler::create(speech->rate, kRate);
    if (!resampler) return std::nullopt;
    std::vector<float> samples;
    resampler->process(speech->samples, samples);
    resampler->flush(samples);
    samples.resize(5 * kRate, 0.0f);
    return samples;
}

// A recording into a new project goes from the microphone through the real
// mixer, recorder and encoder into audio.m4a, and its job turns it into a
// transcript and a summary through the production engines talking to the
// OpenAI and Anthropic services on loopback.
TEST(RecordingEndToEnd, SpokenRecordingIntoANewProjectEndsDone) {
    test::TempDir dir;
    test::FakeDeps fake(dir / "data");
    test::ThreadSpawner threads;
    fake.spawn = threads.spawn();
    // No computer sound here: the recording is the microphone's alone.
    fake.system->fail_with(audio::system::SystemAudioUnavailable::failed(audio::system::kCouldNotStart));
    test::LoopbackServices services;
    Deps deps = services.deps(fake);
    deps.encoder = recording::encoder::platform_default();
    const fs::path root = dir / "Library";
    auto core = AppCore::create(test::memory_settings(root), std::move(deps));

    const auto speech = five_seconds_of_speech(dir.path());
    ASSERT_TRUE(speech.has_value()) << "espeak-ng did not speak";

    const auto started = core->start_with("Standup", RecordingType::Meeting);
    ASSERT_TRUE(started.has_value()) << started.error().display();
    auto mic = fake.mic->last();
    ASSERT_NE(mic, nullptr);
    for (std::size_t at = 0; at < speech->size(); at += 480) {
        const auto end = std::min(speech->size(), at + 480);
        ASSERT_TRUE(mic->push(audio::Block(speech->begin() + at, speech->begin() + end)));
    }
    const auto stopped = core->stop();
    ASSERT_TRUE(stopped.has_value()) << stopped.error().display();
    const fs::path folder = root / "Standup" / "20250314-0930";
    EXPECT_EQ(*stopped, folder / "audio.m4a");

    ASSERT_TRUE(fake.sink->wait_for([&] { return test::pipeline_ended(fake); }, 60s));
    threads.join_all();
    const auto last = fake.sink->pipelines().back();
    EXPECT_EQ(last.stage, PipelineStage::Done) << last.error_message.value_or("");

    const auto state = pipeline_state::read_state(folder);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->stage, PipelineStage::Done);
    EXPECT_EQ(state->output, "summary.md");
    EXPECT_EQ(test::read_file(folder / "transcript.md"),
              "# Transcript\n\n" + std::string(test::FakeOpenAiServer::kDefaultTranscript));
    EXPECT_EQ(test::read_file(folder / "summary.md"), std::string(test::FakeAnthropicServer::kDefaultDocument));
    EXPECT_TRUE(fs::is_regular_file(root / "Standup" / ".templates" / "meeting.md"));
    // Five seconds fit one piece, sent up as a whole M4A file.
    const auto uploads = services.openai.uploads();
    ASSERT_FALSE(uploads.empty());
    for (const auto& upload : uploads) {
        const auto* file = upload.field("file");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->data.substr(4, 4), "ftyp");
    }
    EXPECT_FALSE(core->is_busy());
}

}  // namespace
}  // namespace tolvarin
