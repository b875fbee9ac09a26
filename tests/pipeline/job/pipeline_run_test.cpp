/*
 * Runs whole jobs through pipeline::run with scripted engines and checks what they leave behind:
 * pipeline.json, transcript.md and the finished document. Each test prepares a JobFixture, runs it
 * and looks at the reports, the files on disk or both. A run transcribes the audio unless a
 * transcript can be reused, writes transcript.md, then has the writer make the document. The
 * fixture's providers keep the specs, pieces and texts that reached the engines, which is how the
 * tests see which engine was asked and with what.
 */
#include "pipeline/job/run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "job_fixture.h"
#include "pipeline/job/instructions.h"

namespace tolvarin::pipeline {
namespace {

namespace fs = std::filesystem;
using test::JobFixture;
using test::ScriptedProviders;
using Stage = PipelineStage;

// The fixture's clock stands at 03:04:05 while the pipeline.json it starts with says 03:04:00, so
// this stamp on disk proves that the run wrote the file.
constexpr const char* kStamp = "2024-01-02T03:04:05";

ChunkProgress progress(std::size_t index, std::size_t total) { return {.index = index, .total = total}; }

// Reports without a chunk stay in the list as nullopt, so its positions match those of stages().
std::vector<std::optional<ChunkProgress>> chunks_of(const JobFixture& f) {
    std::vector<std::optional<ChunkProgress>> out;
    for (const auto& e : f.events) out.push_back(e.status.chunk);
    return out;
}

// The run finds the template under the project's folder, `Inbox/.templates`, by the name of the
// kind, here meeting, which is the fixture's default. The template must be in place before run().
void write_template(JobFixture& f, std::string_view text) {
    fs::create_directories(f.job.root / "Inbox" / ".templates");
    test::write_file(f.job.root / "Inbox" / ".templates" / "meeting.md", text);
}

TEST(PipelineRun, FreshRecordingWritesEveryStageBeforeItReportsIt) {
    JobFixture f;
    f.write_audio(250);  // 5 s
    f.providers.set_chunk_text([](const auto&) { return " Hello there. "; });

    ASSERT_TRUE(f.run().has_value());

    // Transcribing comes twice: once when the stage starts, without a chunk, and once for the only
    // piece, 1 of 1.
    ASSERT_EQ(f.stages(), (std::vector{Stage::Transcribing, Stage::Transcribing, Stage::Transforming, Stage::Done}));
    EXPECT_EQ(chunks_of(f), (std::vector<std::optional<ChunkProgress>>{std::nullopt, progress(1, 1), std::nullopt,
                                                                         std::nullopt}));
    // Until the transcription ran, the language is the one the queue kept;
    // then it is the requested one (the cloud engine reports none).
    const std::optional<std::string> no_output;
    // Each row is what pipeline.json held when the report with the same index came: stage, output,
    // language. The output name is there from Transforming on, not only at Done.
    const std::vector<std::tuple<Stage, std::optional<std::string>, std::optional<std::string>>> disk = {
        {Stage::Transcribing, no_output, "fr"},
        {Stage::Transcribing, no_output, "fr"},
        {Stage::Transforming, "summary.md", "auto"},
        {Stage::Done, "summary.md", "auto"},
    };
    for (std::size_t i = 0; i < disk.size(); ++i) {
        SCOPED_TRACE(i);
        // The index is in range: the ASSERT on stages() above ends the test unless there are four
        // events.
        const auto& e = f.events[i];
        ASSERT_TRUE(e.on_disk.has_value());
        EXPECT_EQ(e.on_disk->stage, std::get<0>(disk[i]));
        EXPECT_EQ(e.on_disk->output, std::get<1>(disk[i]));
        EXPECT_EQ(e.on_disk->language, std::get<2>(disk[i]));
        EXPECT_EQ(e.on_disk->updated_at, kStamp);
        EXPECT_EQ(e.status.project, "Inbox");
        EXPECT_EQ(e.status.folder, "20240102-0304");
        EXPECT_EQ(e.status.output, i >= 2 ? std::optional<std::string>("summary.md") : std::nullopt);
        EXPECT_FALSE(e.status.error_code.has_value());
    }
    EXPECT_EQ(*f.state(), (PipelineState{.version = 1, .kind = RecordingType::Meeting, .stage = Stage::Done,
                                         .error_code = std::nullopt, .error_message = std::nullopt,
                                         .output = "summary.md", .language = "auto", .updated_at = kStamp}));

    EXPECT_EQ(f.read("transcript.md"), "# Transcript\n\nHello there.");
    EXPECT_EQ(f.read("summary.md"), "# Summary\n\nA short summary.\n");
    EXPECT_EQ(f.providers.transcriber_specs(),
              (std::vector<TranscriberSpec>{transcriber_spec::OpenAi{.key = std::string(test::kOpenAiKey),
                                                                     .language = "auto"}}));
    EXPECT_EQ(f.providers.transformer_specs(),
              (std::vector<TransformerSpec>{transformer_spec::Claude{.key = std::string(test::kAnthropicKey)}}));
    ASSERT_EQ(f.providers.transforms().size(), 1u);
    // The writer gets the words without the `# Transcript` heading that the file carries.
    EXPECT_EQ(f.providers.transforms()[0].second, "Hello there.");
    EXPECT_TRUE(f.logger.lines().empty());
}

TEST(PipelineRun, ExistingTranscriptIsWrittenUpWithoutAudioOrTranscriptionKey) {
    JobFixture f;
    // The key is removed and no audio is written, so a success can only come from the stored
    // transcript.
    ASSERT_TRUE(f.secrets.clear(Provider::OpenAi).has_value());
    f.write("transcript.md", "# Transcript\n\nWe agreed on Friday.\n");

    ASSERT_TRUE(f.run().has_value());

    EXPECT_EQ(f.stages(), (std::vector{Stage::Transforming, Stage::Done}));
    EXPECT_TRUE(f.providers.transcriber_specs().empty());
    EXPECT_FALSE(f.has("audio.m4a"));
    ASSERT_EQ(f.providers.transforms().size(), 1u);
    // The closing line break stays: a reused transcript loses its heading but is not trimmed.
    EXPECT_EQ(f.providers.transforms()[0].second, "We agreed on Friday.\n");
    // The language stays what the queue kept: nothing was transcribed.
    EXPECT_EQ(f.state()->language, "fr");
    EXPECT_EQ(f.state()->stage, Stage::Done);
    EXPECT_EQ(f.read("transcript.md"), "# Transcript\n\nWe agreed on Friday.\n");
}

TEST(PipelineRun, LanguageOverrideTranscribesAgainInThatLanguage) {
    JobFixture f;
    f.write_audio(100);
    f.write("transcript.md", "# Transcript\n\nold words");
    // A language on the job is what forces a new transcription; with none, as in the test before,
    // the old words would be reused. Audio is therefore needed here.
    f.job.language = "de";
    f.providers.set_chunk_text([](const auto&) { return "neue Worte"; });

    ASSERT_TRUE(f.run().has_value());

    ASSERT_EQ(f.providers.transcriber_specs().size(), 1u);
    EXPECT_EQ(std::get<transcriber_spec::OpenAi>(f.providers.transcriber_specs()[0]).language, "de");
    EXPECT_EQ(f.read("transcript.md"), "# Transcript\n\nneue Worte");
    EXPECT_EQ(f.state()->language, "de");
}

TEST(PipelineRun, LocalEngineReportsTheLanguageItDetected) {
    JobFixture f;
    f.write_audio(100);
    f.choice.transcription = TranscriptionEngine::Whisper;
    f.choice.whisper_available = true;
    f.choice.whisper_ready = true;
    f.choice.whisper_model_path = "/models/ggml.bin";
    f.choice.vad_model_path = "/models/vad.bin";
    f.choice.language = "auto";
    ASSERT_TRUE(f.secrets.clear(Provider::OpenAi).has_value());
    // The requested language is auto; what the engine reports replaces it both in pipeline.json
    // and in the writer's instructions. A run whose engine reports none keeps auto.
    f.providers.set_language("sv");

    ASSERT_TRUE(f.run().has_value());

    EXPECT_EQ(f.providers.transcriber_specs(),
              (std::vector<TranscriberSpec>{transcriber_spec::Whisper{
                  .model = "/models/ggml.bin", .language = "auto", .vad = fs::path("/models/vad.bin")}}));
    EXPECT_EQ(f.state()->language, "sv");
    // The writer is told the language the engine found.
    ASSERT_EQ(f.providers.transforms().size(), 1u);
    EXPECT_NE(f.providers.transforms()[0].first.find("The transcript is in Swedish."), std::string::npos);
}

// Where the audio is cut, which pieces the transcriber gets and how the
// texts and screenshot links make up transcript.md.
TEST(PipelineRun, ChunksAreCutAtScreenshotsAndLongestLength) {
    struct Case {
        const char* name;
        std::size_t frames;  // of 20 ms
        std::uint64_t max_chunk_ms;
        std::vector<std::uint64_t> shots;
        ScreenshotPlacement placement;
        // Start and length in milliseconds, not start and end: {3200, 6800} runs to 10,000, the
        // end of 500 frames.
        std::vector<ScriptedProviders::ChunkSeen> seen;
        std::vector<std::optional<ChunkProgress>> reports;
        std::string transcript;
    };
    const std::optional<ChunkProgress> none;
    // In the first row 500 frames of 20 ms make 10,000 ms, and the cuts at 3000 and 3200 leave
    // 0-3000, 3000-3200 and 3200-10,000. The 200 ms piece is skipped and not counted, hence a
    // total of 2, but both links stay. In the fourth row 515 frames make 10,300 ms; a cut at
    // 10,000 would leave 300 ms, so the piece before takes them and grows past max_chunk_ms. The
    // fifth row is 300 ms long as well but has no neighbour to join, so it is transcribed as it
    // is.
    const Case cases[] = {
        {"inline screenshots cut the audio; a 200 ms piece between two is not transcribed",
         500, 120'000, {3000, 3200}, ScreenshotPlacement::Inline,
         {{0, 3000}, {3200, 6800}},
         {none, progress(1, 2), progress(2, 2), none, none},
         "speech at 0\n\n![shot-00m03s.png](shot-00m03s.png)\n\n![shot-00m03s-2.png](shot-00m03s-2.png)\n\n"
         "speech at 3200\n"},
        {"placement end cuts nothing and puts the links after the words",
         500, 120'000, {3000, 3200}, ScreenshotPlacement::End,
         {{0, 10000}},
         {none, progress(1, 1), none, none},
         "speech at 0\n\n![shot-00m03s.png](shot-00m03s.png)\n\n![shot-00m03s-2.png](shot-00m03s-2.png)\n"},
        {"the longest length cuts too; texts are joined by one empty line",
         500, 4000, {}, ScreenshotPlacement::End,
         {{0, 4000}, {4000, 4000}, {8000, 2000}},
         {none, progress(1, 3), progress(2, 3), progress(3, 3), none, none},
         "speech at 0\n\nspeech at 4000\n\nspeech at 8000"},
        {"a last piece under a second joins the piece before it",
         515, 10'000, {}, ScreenshotPlacement::End,
         {{0, 10300}},
         {none, progress(1, 1), none, none},
         "speech at 0"},
        {"a single short piece is still transcribed",
         15, 120'000, {}, ScreenshotPlacement::Inline,
         {{0, 300}},
         {none, progress(1, 1), none, none},
         "speech at 0"},
        {"a screenshot at the very start goes before the first words",
         100, 120'000, {0}, ScreenshotPlacement::Inline,
         {{0, 2000}},
         {none, progress(1, 1), none, none},
         "![shot-00m00s.png](shot-00m00s.png)\n\nspeech at 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobFixture f;
        f.write_audio(c.frames);
        for (std::uint64_t at : c.shots) f.add_shot(at);
        f.max_chunk_ms = c.max_chunk_ms;
        f.choice.screenshot_placement = c.placement;
        // Each text names where its piece starts, so the transcript shows which piece its words
        // came from and where the links fell between them.
        f.providers.set_chunk_text(
            [](const audio::chunk::AudioChunk& chunk) { return "speech at " + std::to_string(chunk.start_ms); });

        ASSERT_TRUE(f.run().has_value());

        EXPECT_EQ(f.providers.chunks_seen(), c.seen);
        // The first entry is the start of Transcribing and the last two are Transforming and Done,
        // none of which carries a chunk; those between are one per piece.
        EXPECT_EQ(chunks_of(f), c.reports);
        EXPECT_EQ(f.read("transcript.md"), "# Transcript\n\n" + c.transcript);
        EXPECT_EQ(f.state()->stage, Stage::Done);
    }
}

TEST(PipelineRun, ScreenshotLinksReachTheDocumentAndTheWriterIsToldToKeepThem) {
    JobFixture f;
    f.write_audio(250);
    write_template(f, "Summarise the meeting.");
    const std::string shot = f.add_shot(1000);
    f.choice.screenshot_links = ScreenshotLinks::Path;
    f.providers.set_document("# Summary\n\nShort.\n");

    ASSERT_TRUE(f.run().has_value());

    // With ScreenshotLinks::Path the target is the shot's path in the recording folder, in angle
    // brackets, which in Markdown lets a path hold spaces.
    const std::string link = "![" + shot + "](<" + (f.folder / shot).string() + ">)";
    EXPECT_EQ(f.read("transcript.md"), "# Transcript\n\nwords 0 at 0\n\n" + link + "\n\nwords 1 at 1000\n");
    ASSERT_EQ(f.providers.transforms().size(), 1u);
    // The instruction is appended with no separator, and no language line follows because the
    // language is auto.
    EXPECT_EQ(f.providers.transforms()[0].first, "Summarise the meeting." + std::string(kScreenshotInstruction));
    // The writer dropped the link; the document gets it back.
    EXPECT_EQ(f.read("summary.md"), "# Summary\n\nShort.\n\n## Screenshots\n\n" + link + "\n");
}

TEST(PipelineRun, TranscriptWithoutSpeechGetsTheNoSpeechDocumentWithoutAWriter) {
    JobFixture f;
    // The writer's key is taken away to show that no writer is needed: a transcript of links alone
    // counts as having no speech.
    ASSERT_TRUE(f.secrets.clear(Provider::Anthropic).has_value());
    const std::string shot = f.add_shot(2000);
    f.write("transcript.md", "# Transcript\n\n![" + shot + "](" + shot + ")\n");

    ASSERT_TRUE(f.run().has_value());

    EXPECT_EQ(f.stages(), (std::vector{Stage::Transforming, Stage::Done}));
    EXPECT_TRUE(f.providers.transformer_specs().empty());
    EXPECT_EQ(f.read("summary.md"), "# No speech recorded\n\nThis recording has no speech to summarize.\n\n"
                                    "## Screenshots\n\n![" + shot + "](" + shot + ")\n");
}

TEST(PipelineRun, KindChoosesTheOutputFile) {
    struct Case {
        const char* name;
        RecordingType kind;
        const char* output;
        const char* other;
    };
    const Case cases[] = {
        {"meeting", RecordingType::Meeting, "summary.md", "prompt.md"},
        {"brainstorm", RecordingType::Brainstorm, "summary.md", "prompt.md"},
        {"prompt", RecordingType::Prompt, "prompt.md", "summary.md"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobFixture f;
        // The fixture has already written pipeline.json with the kind meeting, so the kind checked
        // below for brainstorm and prompt must come from the job.
        f.job.kind = c.kind;
        f.write("transcript.md", "# Transcript\n\nwords");
        f.providers.set_document("the document");

        ASSERT_TRUE(f.run().has_value());

        EXPECT_EQ(f.read(c.output), "the document");
        EXPECT_FALSE(f.has(c.other));
        EXPECT_EQ(f.state()->kind, c.kind);
        EXPECT_EQ(f.state()->output, c.output);
        EXPECT_EQ(f.events.back().status.output, c.output);
    }
}

TEST(PipelineRun, WriterChoiceBuildsItsSpecWithItsKey) {
    struct Case {
        const char* name;
        TransformProvider provider;
        std::optional<std::string> writing_key;
        TransformerSpec expected;
    };
    const Case cases[] = {
        {"claude takes the anthropic key", TransformProvider::Claude, std::nullopt,
         transformer_spec::Claude{.key = std::string(test::kAnthropicKey)}},
        {"openai takes the writing key", TransformProvider::OpenAi, "sk-writing-key-0123456789",
         transformer_spec::OpenAi{.key = "sk-writing-key-0123456789"}},
        {"openai falls back to the openai key", TransformProvider::OpenAi, std::nullopt,
         transformer_spec::OpenAi{.key = std::string(test::kOpenAiKey)}},
        {"ollama", TransformProvider::Ollama, std::nullopt,
         transformer_spec::Ollama{.base_url = "http://127.0.0.1:11434", .model = "llama3.2"}},
        {"claude code", TransformProvider::ClaudeCode, std::nullopt, transformer_spec::ClaudeCode{}},
        {"local", TransformProvider::Local, std::nullopt,
         transformer_spec::Local{.engine = "/opt/engine", .model = "/models/writer.gguf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobFixture f;
        // A ready transcript keeps transcription out of the run, so the writer's choice alone is
        // tested. It needs no heading to be reused.
        f.write("transcript.md", "words");
        if (c.writing_key) {
            // The OpenAI key is stored too, so the writing key has to win over it.
            ASSERT_TRUE(f.secrets.set(Provider::OpenAiWriting, *c.writing_key).has_value());
        }
        // The Ollama and local-engine settings below are filled in for each row, so the provider
        // alone decides which of them reach the spec.
        f.choice.transform_provider = c.provider;
        f.choice.ollama_base_url = "http://127.0.0.1:11434";
        f.choice.ollama_model = "llama3.2";
        f.choice.writer_engine_path = "/opt/engine";
        f.choice.writer_model_path = "/models/writer.gguf";
        f.choice.writer_ready = true;

        ASSERT_TRUE(f.run().has_value());
        EXPECT_EQ(f.providers.transformer_specs(), std::vector<TransformerSpec>{c.expected});
    }
}

TEST(PipelineRun, WriterFailureKeepsTheFreshTranscriptForTheRetry) {
    JobFixture f;
    f.write_audio(100);
    f.providers.set_chunk_text([](const auto&) { return "kept words"; });
    // The writer fails after the transcription, so transcript.md has to be on disk by then for a
    // retry to use it.
    f.providers.fail_transform_with(AppError::transform("Summary failed: 500/server_error"));

    ASSERT_FALSE(f.run().has_value());
    EXPECT_EQ(f.read("transcript.md"), "# Transcript\n\nkept words");
    EXPECT_FALSE(f.has("summary.md"));
    // The failure keeps the language pipeline.json held: the one of the
    // transcription just made.
    EXPECT_EQ(f.state()->stage, Stage::Failed);
    EXPECT_EQ(f.state()->language, "auto");
    // While the stage was Transforming, pipeline.json named summary.md; the failure takes the name
    // out again, since no document was written.
    EXPECT_EQ(f.state()->output, std::nullopt);

    // Retry: the transcript is reused, nothing is transcribed again.
    f.providers.fail_transform_with(std::nullopt);
    f.providers.set_document("done now");
    // Cleared so that stages() covers the second run alone. The providers keep their record, which
    // is why one transcriber spec below means none was added.
    f.events.clear();
    ASSERT_TRUE(f.run().has_value());
    EXPECT_EQ(f.providers.transcriber_specs().size(), 1u);
    EXPECT_EQ(f.stages(), (std::vector{Stage::Transforming, Stage::Done}));
    EXPECT_EQ(f.read("summary.md"), "done now");
}

TEST(PipelineRun, RunAfterDoneReplacesTheDocumentWhole) {
    JobFixture f;
    f.write("transcript.md", "words");
    // An earlier document must neither be kept nor added to; the new text alone remains.
    f.write("summary.md", "old summary");
    f.providers.set_document("new summary");
    ASSERT_TRUE(f.run().has_value());
    EXPECT_EQ(f.read("summary.md"), "new summary");
    // No temporary file is left beside it.
    EXPECT_FALSE(f.has(".summary.md.tmp"));
}

}  // namespace
}  // namespace tolvarin::pipeline
