/*
 * Takes one WAV file through the core, from probe to import to the pipeline's last report. The
 * probe's title goes into the import request, and the request's start time decides the folder
 * whose files are checked at the end. The job runs on threads of its own, so the results are read
 * only after the sink has reported the end and the threads are joined.
 */
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/app_core.h"
#include "core/pipeline_state/pipeline_state.h"
#include "app/loopback_services.h"
#include "fakes/fake_deps.h"
#include "library/import/made_audio.h"
#include "pipeline/engines/default_providers.h"
#include "pipeline/http/curl_http_client.h"
#include "pipeline/net/net_test_helpers.h"
#include "recording/encoder/platform_default.h"
#include "support/fake_anthropic_server.h"
#include "support/fake_openai_server.h"
#include "support/temp_dir.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A spoken WAV picked in the import sheet becomes a recording: probed,
// transcoded by the real encoder into audio.m4a, and its import job turns it
// into a transcript and a summary through the production engines talking to
// the OpenAI and Anthropic services on loopback.
TEST(ImportEndToEnd, SpokenWavEndsWithATranscript) {
    // Declared first, so it is destroyed last, after the core and the services.
    test::TempDir dir;
    test::FakeDeps fake(dir / "data");
    test::ThreadSpawner threads;
    // Set before the deps are built from the fake below.
    fake.spawn = threads.spawn();
    test::LoopbackServices services;
    Deps deps = services.deps(fake);
    deps.encoder = recording::encoder::platform_default();
    const fs::path root = dir / "Library";
    fs::create_directories(root);
    auto core = AppCore::create(test::memory_settings(root), std::move(deps));

    const fs::path wav = dir / "Weekly sync.wav";
    // The file name holds a space, so the path is quoted for the shell.
    const std::string speak = "espeak-ng -w " + test::quoted(wav) +
                              " 'Good morning everyone. Today we plan the release of the recorder.'";
    ASSERT_EQ(std::system(speak.c_str()), 0) << "espeak-ng did not speak";

    const auto candidates = core->probe_import({wav.string()});
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].problem, std::nullopt);
    EXPECT_EQ(candidates[0].title, "Weekly sync");

    // The start 2024-05-01T09:30 gives the folder 20240501-0930. The test makes only the root, so
    // the import has to create Standup itself.
    const import::ImportRequest request{
        "Standup", RecordingType::Meeting, "auto",
        {import::ImportItem{wav.string(), candidates[0].title, "2024-05-01T09:30"}}};
    auto outcome = core->import_recordings(request, import::ImportSource::File);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
    ASSERT_EQ(outcome->folders, std::vector<std::string>{"20240501-0930"});
    EXPECT_TRUE(outcome->failed.empty());
    const fs::path folder = root / "Standup" / "20240501-0930";

    ASSERT_TRUE(fake.sink->wait_for([&] { return test::pipeline_ended(fake); }, 60s));
    threads.join_all();
    const auto last = fake.sink->pipelines().back();
    EXPECT_EQ(last.stage, PipelineStage::Done) << last.error_message.value_or("");
    // The text is the fake server's fixed answer, not the spoken words, so this checks the path to
    // the file and not speech recognition.
    EXPECT_EQ(test::read_file(folder / "transcript.md"),
              "# Transcript\n\n" + std::string(test::FakeOpenAiServer::kDefaultTranscript));
    const auto info = import::read_info(folder);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->title, "Weekly sync");
    EXPECT_EQ(info->original, "Weekly sync.wav");
    const auto uploads = services.openai.uploads();
    ASSERT_FALSE(uploads.empty());
    // An MP4 file has its first box's type, ftyp, at bytes 4 to 7, after a four-byte size. A WAV
    // has its RIFF size there, so this shows that the encoded audio was uploaded.
    EXPECT_EQ(uploads.front().field("file")->data.substr(4, 4), "ftyp");
    EXPECT_FALSE(core->is_busy());
}

}  // namespace
}  // namespace tolvarin
