#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "audio/resample/linear_resampler.h"
#include "job_fixture.h"
#include "pipeline/engines/default_providers.h"
#include "pipeline/http/curl_http_client.h"
#include "pipeline/job/instructions.h"
#include "pipeline/job/user_content.h"
#include "pipeline/net/net_test_helpers.h"
#include "recording/m4a_test_support.h"
#include "support/fake_anthropic_server.h"
#include "support/fake_openai_server.h"

namespace tolvarin::pipeline {
namespace {

using test::FakeAnthropicServer;
using test::FakeOpenAiServer;
using test::JobFixture;
using Stage = PipelineStage;

// Speech from espeak-ng, recorded as the recorder would: 48 kHz, our
// encoder. False when espeak-ng did not speak.
bool record_speech(const JobFixture& f) {
    auto speech = test::m4a::speak("Tolvarin turns this short meeting into a transcript and a summary.",
                                   f.dir.path());
    if (!speech) return false;
    auto resampler = audio::resample::LinearResampler::create(speech->rate, 48000);
    if (!resampler) return false;
    std::vector<float> recorded;
    resampler->process(speech->samples, recorded);
    resampler->flush(recorded);
    test::m4a::encode_file(f.folder / "audio.m4a", 48000, recorded);
    return true;
}

// A spoken recording with a screenshot becomes transcript.md and
// summary.md through the production engines, talking HTTP to the OpenAI
// and Anthropic services on loopback.
TEST(PipelineCloudEndToEnd, SpokenRecordingBecomesTranscriptAndSummary) {
    JobFixture f;
    FakeOpenAiServer openai{std::string(test::kOpenAiKey)};
    FakeAnthropicServer anthropic{std::string(test::kAnthropicKey)};
    const DefaultProviders providers(std::make_shared<http::BlockingHttpClient>(test::direct_network()),
                                     ServiceEndpoints{openai.base_url(), anthropic.base_url(), "http://127.0.0.1:9"},
                                     test::direct_network());
    f.run_providers = &providers;
    ASSERT_TRUE(record_speech(f)) << "espeak-ng did not speak";
    const std::string shot = f.add_shot(1000);
    const std::string audio_before = f.read("audio.m4a");

    const Result<void> result = f.run();

    ASSERT_TRUE(result.has_value()) << result.error().display();
    // The screenshot cut the audio in two: one progress report per piece.
    ASSERT_EQ(f.stages(),
              (std::vector{Stage::Transcribing, Stage::Transcribing, Stage::Transcribing, Stage::Transforming,
                           Stage::Done}));
    EXPECT_EQ(f.events[1].status.chunk, (ChunkProgress{.index = 1, .total = 2}));
    EXPECT_EQ(f.events[2].status.chunk, (ChunkProgress{.index = 2, .total = 2}));
    EXPECT_EQ(f.events[4].status.output, "summary.md");

    const std::string words(FakeOpenAiServer::kDefaultTranscript);
    const std::string link = "![" + shot + "](" + shot + ")";
    const std::string body = words + "\n\n" + link + "\n\n" + words + "\n";
    EXPECT_EQ(f.read("transcript.md"), "# Transcript\n\n" + body);
    EXPECT_EQ(f.read("summary.md"),
              std::string(FakeAnthropicServer::kDefaultDocument) + "\n## Screenshots\n\n" + link + "\n");
    const auto state = f.state();
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->stage, Stage::Done);
    EXPECT_EQ(state->output, "summary.md");
    EXPECT_EQ(state->language, "auto");
    EXPECT_EQ(f.read("audio.m4a"), audio_before);

    // Every piece went up as a whole M4A file, several times for the best
    // of the answers, and without a language: the service detects it.
    const auto uploads = openai.uploads();
    ASSERT_EQ(uploads.size(), 2u * providers.openai.candidates);
    std::set<std::string> pieces;
    for (const auto& upload : uploads) {
        const auto* file = upload.field("file");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->data.substr(4, 4), "ftyp");
        EXPECT_EQ(upload.field("language"), nullptr);
        pieces.insert(file->data);
    }
    EXPECT_EQ(pieces.size(), 2u);

    // The writer got the template, the screenshot instruction and the
    // transcript inside its framing.
    const auto bodies = anthropic.bodies();
    ASSERT_EQ(bodies.size(), 1u);
    const std::string sent = bodies[0]["messages"][0]["content"].get<std::string>();
    EXPECT_TRUE(sent.ends_with("\n\n<transcript>\n" + body + "\n</transcript>")) << sent;
    EXPECT_NE(sent.find(kScreenshotInstruction), std::string::npos);
}

}  // namespace
}  // namespace tolvarin::pipeline
