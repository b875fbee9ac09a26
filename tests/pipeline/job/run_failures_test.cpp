/*
 * Runs the pipeline job on a recording folder built by JobFixture and checks what a failing run
 * leaves behind. Each case breaks one thing in the fixture, calls run() once, and then compares
 * the returned error with the reported events, the stored pipeline.json state and the logger's
 * lines. The large table covers the sources of failure, and the smaller tests cover linked
 * folders, redaction of keys, and the fields a failed state keeps or drops. The setup must be
 * complete before run(), and each case gets a fresh fixture, so no events or log lines carry over.
 */
#include "pipeline/job/run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/log/known_secrets.h"
#include "job_fixture.h"

namespace tolvarin::pipeline {
namespace {

namespace fs = std::filesystem;
using test::JobFixture;
using Stage = PipelineStage;

// Start of the one log line a failed run writes; the tests append the error code, a colon and the
// message. It is wrapped in std::string before the joining because operator+ does not accept a
// string_view beside a string in C++20.
constexpr std::string_view kLog = "pipeline failed Inbox/20240102-0304: ";

// A key store that cannot be read.
class BrokenSecretStore final : public secrets::SecretStore {
public:
    // An absent key would be a successful result holding nullopt, which leads to missing_api_key.
    // Returning an error instead is what makes the run end with key_store_error.
    Result<std::optional<std::string>> get(Provider) const override {
        return fail(AppError(AppError::Kind::KeyStore, "PermissionDenied"));
    }
    // Everything apart from get() succeeds, so a failure seen with this store can only come from
    // reading a provider key.
    Result<void> set(Provider, std::string_view) override { return {}; }
    Result<void> clear(Provider) override { return {}; }
    Result<std::optional<std::string>> proxy_password() const override { return std::nullopt; }
    Result<void> set_proxy_password(std::optional<std::string_view>) override { return {}; }
    Result<void> unlock() const override { return {}; }
};

// Moves `name` (under the library root) elsewhere and leaves a link to it.
void replace_with_link(JobFixture& f, const fs::path& path) {
    // The target sits directly in the fixture's root whatever the depth of the path, and its name
    // uses the last component only: Inbox/20240102-0304 becomes moved-20240102-0304, and Inbox
    // becomes moved-Inbox.
    const fs::path moved = f.dir.path() / ("moved-" + path.filename().string());
    fs::rename(path, moved);
    // The link's target comes first and its own name second. The rename has to come before this,
    // because creating a link fails while the name is still taken.
    fs::create_symlink(moved, path);
}

// With a transcript present the run needs no audio and goes past transcription, so the rows that
// use this reach the writer's checks without calling write_audio.
void reuse_transcript(JobFixture& f) { f.write("transcript.md", "# Transcript\n\nsome words\n"); }

// Every failure ends as the failed stage with the error's code and message
// in pipeline.json, in the last report and in one log line, and leaves the
// audio and an earlier transcript as they were.
TEST(PipelineRunFailure, EveryFailureIsRecordedReportedAndLogged) {
    // Declared before the table because a setup stores its address in the fixture, so it has to
    // outlive each run.
    const BrokenSecretStore broken_store;
    struct Case {
        const char* name;
        std::function<void(JobFixture&)> setup;
        const char* code;
        std::string message;  // empty: not compared
        // The stages of all reports in order. A run that fails before or during the transcribe
        // call reports Transcribing at most once; one that fails after the call has returned texts
        // shows it twice.
        std::vector<Stage> stages;
        // No row sets this, so each expects "fr": a failure must carry over the language that was
        // already in the state.
        std::string language = "fr";  // in the failed pipeline.json
    };
    // Each row breaks a single thing and leaves the rest usable, so the expected code also shows
    // which check comes first. Rows that end with only Failed were stopped before any work was
    // reported.
    const std::vector<Case> cases = {
        {"key store cannot be read",
         [&](JobFixture& f) { f.write_audio(50); f.secret_store = &broken_store; },
         "key_store_error", "Could not read or save the API key file (PermissionDenied)", {Stage::Failed}},
        {"cloud transcription without an openai key",
         [](JobFixture& f) { f.write_audio(50); (void)f.secrets.clear(Provider::OpenAi); },
         "missing_api_key", "Add your OpenAI API key in Settings, then Retry", {Stage::Failed}},
        {"local transcription not built in",
         [](JobFixture& f) { f.write_audio(50); f.choice.transcription = TranscriptionEngine::Whisper; },
         "whisper_unavailable", AppError(AppError::Kind::WhisperUnavailable).message(), {Stage::Failed}},
        {"local transcription model not downloaded",
         [](JobFixture& f) {
             f.write_audio(50);
             f.choice.transcription = TranscriptionEngine::Whisper;
             // The row above leaves this flag alone and gets whisper_unavailable. Setting it
             // passes that check and exposes the next one, the missing model.
             f.choice.whisper_available = true;
         },
         "whisper_model_missing", AppError(AppError::Kind::WhisperModelMissing).message(), {Stage::Failed}},
        {"claude writer without an anthropic key",
         [](JobFixture& f) { reuse_transcript(f); (void)f.secrets.clear(Provider::Anthropic); },
         "missing_api_key", "Add your Anthropic API key in Settings, then Retry", {Stage::Failed}},
        {"claude writer without a key after a fresh transcription",
         [](JobFixture& f) { f.write_audio(50); (void)f.secrets.clear(Provider::Anthropic); },
         "missing_api_key", "Add your Anthropic API key in Settings, then Retry",
         {Stage::Transcribing, Stage::Transcribing, Stage::Failed}},
        {"openai writer without either openai key",
         [](JobFixture& f) {
             // Reusing a transcript takes transcription out of the picture. With fresh audio the
             // same code and message could come from the transcriber's need for the key, and the
             // row would say nothing about the writer.
             reuse_transcript(f);
             (void)f.secrets.clear(Provider::OpenAi);
             f.choice.transform_provider = TransformProvider::OpenAi;
         },
         "missing_api_key", "Add your OpenAI API key in Settings, then Retry", {Stage::Failed}},
        {"local writer without its engine",
         [](JobFixture& f) {
             reuse_transcript(f);
             f.choice.transform_provider = TransformProvider::Local;
             // The model counts as ready but no engine path is set, so the engine is what is
             // missing. The next row is the reverse: a path is set and the model is not ready.
             f.choice.writer_ready = true;
         },
         "writer_unavailable", AppError(AppError::Kind::WriterUnavailable).message(), {Stage::Failed}},
        {"local writer without its model",
         [](JobFixture& f) {
             reuse_transcript(f);
             f.choice.transform_provider = TransformProvider::Local;
             // The test never creates this path; the run stops at the missing model.
             f.choice.writer_engine_path = "/opt/engine";
         },
         "writer_model_missing", AppError(AppError::Kind::WriterModelMissing).message(), {Stage::Failed}},
        {"audio missing", [](JobFixture&) {},
         "audio_invalid", "The recording could not be read: audio.m4a is missing", {Stage::Failed}},
        {"audio that is no m4a", [](JobFixture& f) { f.write("audio.m4a", "not an m4a file at all"); },
         "audio_invalid", "", {Stage::Transcribing, Stage::Failed}},
        {"transcript over 4 MiB",
         [](JobFixture& f) { f.write("transcript.md", std::string(5 * 1024 * 1024, 'a')); },
         "transcript_invalid", "transcript.md could not be reused: larger than 4 MiB", {Stage::Failed}},
        {"transcript not UTF-8", [](JobFixture& f) { f.write("transcript.md", "caf\xe9"); },
         "transcript_invalid", "transcript.md could not be reused: not UTF-8", {Stage::Failed}},
        {"transcript is a folder", [](JobFixture& f) { fs::create_directory(f.folder / "transcript.md"); },
         "transcript_invalid", "transcript.md could not be reused: not a regular file", {Stage::Failed}},
        {"transcript is a link",
         [](JobFixture& f) { reuse_transcript(f); replace_with_link(f, f.folder / "transcript.md"); },
         "io_error", "symlink", {Stage::Failed}},
        {"audio is a link",
         [](JobFixture& f) { f.write_audio(50); replace_with_link(f, f.folder / "audio.m4a"); },
         "io_error", "symlink", {Stage::Failed}},
        {"broken template",
         [](JobFixture& f) {
             f.write_audio(50);
             // Templates live in the project folder, beside the recording folders, hence the
             // parent path.
             fs::create_directories(f.folder.parent_path() / ".templates");
             // A template of nothing but white space counts as invalid. The audio is good and
             // Transcribing is not among the expected stages, so the template has to be checked
             // before transcription starts.
             test::write_file(f.folder.parent_path() / ".templates" / "meeting.md", "  \n");
         },
         "template_invalid", "", {Stage::Failed}},
        {"transcriber cannot be built",
         [](JobFixture& f) {
             f.write_audio(50);
             // This error arises while the transcriber is being built; the next row's arises when
             // it is asked to transcribe. Both come after the first Transcribing report and before
             // a second one.
             f.providers.fail_transcriber_with(AppError(AppError::Kind::WhisperModelInvalid, "bad magic"));
         },
         "whisper_model_invalid", "The local transcription model could not be loaded: bad magic",
         {Stage::Transcribing, Stage::Failed}},
        {"transcription fails",
         [](JobFixture& f) {
             f.write_audio(50);
             f.providers.fail_transcribe_with(AppError::transcription("Transcription failed: 500/server_error"));
         },
         "transcription_failed", "Transcription failed: 500/server_error", {Stage::Transcribing, Stage::Failed}},
        {"transcriber answers fewer texts than chunks",
         [](JobFixture& f) { f.write_audio(50); f.providers.set_extra_texts(-1); },
         "transcription_failed", "Transcription failed: 0 texts for 1 chunks",
         {Stage::Transcribing, Stage::Transcribing, Stage::Failed}},
        {"writer fails",
         [](JobFixture& f) {
             // The reused transcript makes Transforming the first stage reported, so the refusal
             // comes from the writer itself and not from a check before it.
             reuse_transcript(f);
             f.providers.fail_transform_with(AppError(AppError::Kind::TransformRefused));
         },
         "transform_refused", "The model declined to process this transcript", {Stage::Transforming, Stage::Failed}},
    };
    // An ASSERT that fails inside the loop returns from the whole test, so later rows are then not
    // run; a failing EXPECT lets them continue.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobFixture f;
        c.setup(f);
        // Empty stands for "no audio before the run" and switches off the comparison at the end.
        const std::string audio_before = f.has("audio.m4a") ? f.read("audio.m4a") : "";
        // is_regular_file follows links, so the linked transcript is still compared, while the row
        // where transcript.md is a folder is left out, as it has no text to read.
        const bool had_transcript = f.has("transcript.md") && fs::is_regular_file(f.folder / "transcript.md");
        const std::string transcript_before = had_transcript ? f.read("transcript.md") : "";

        const Result<void> result = f.run();

        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code(), c.code);
        // Where a row gives no message, the returned error's own text takes its place. The event,
        // the state and the log line must still agree with it, even though its wording is not
        // fixed here.
        const std::string message = c.message.empty() ? result.error().message() : c.message;
        EXPECT_EQ(result.error().message(), message);
        EXPECT_EQ(f.stages(), c.stages);

        const pipeline::PipelineStatus& last = f.events.back().status;
        // Comparing the whole struct also proves that chunk and output are unset, including after
        // a Transcribing or Transforming report.
        EXPECT_EQ(last, (PipelineStatus{.project = "Inbox", .folder = "20240102-0304", .stage = Stage::Failed,
                                        .chunk = std::nullopt, .output = std::nullopt, .error_code = c.code,
                                        .error_message = message}));
        const auto state = f.state();
        ASSERT_TRUE(state.has_value());
        // The exact updated_at means the fixture has to supply a fixed time; a real clock would
        // make this comparison fail.
        EXPECT_EQ(*state, (PipelineState{.version = 1, .kind = RecordingType::Meeting, .stage = Stage::Failed,
                                         .error_code = c.code, .error_message = message, .output = std::nullopt,
                                         .language = c.language, .updated_at = "2024-01-02T03:04:05"}));
        // Comparing the whole vector rejects a second line as well. For the refused writer the
        // line reads "pipeline failed Inbox/20240102-0304: transform_refused: The model declined
        // to process this transcript".
        EXPECT_EQ(f.logger.lines(), std::vector<std::string>{std::string(kLog) + c.code + ": " + message});

        if (!audio_before.empty()) {
            EXPECT_EQ(f.read("audio.m4a"), audio_before);
        }
        if (had_transcript) {
            EXPECT_EQ(f.read("transcript.md"), transcript_before);
        }
        // No failure, not even one raised by the writer, may leave a summary behind.
        EXPECT_FALSE(f.has("summary.md"));
    }
}

// A recording folder or a project folder that is a link fails the run
// before the template or any audio is read, and the failure is reported and
// logged but written nowhere: the link may lead outside the library.
TEST(PipelineRunFailure, LinkedRecordingOrProjectFolderFailsBeforeTemplateOrAudio) {
    struct Case {
        const char* name;
        bool project;  // else the recording folder is the link
        // When the project is the link, the recording folder moves along inside it and keeps its
        // own name, so only the first component gains the prefix.
        const char* moved_folder;  // where the real recording folder went, under the test's folder
    };
    const Case cases[] = {
        {"recording folder", false, "moved-20240102-0304"},
        {"project folder", true, "moved-Inbox/20240102-0304"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobFixture f;
        f.write_audio(50);
        // A broken template would fail too; the link must be found first.
        fs::create_directories(f.folder.parent_path() / ".templates");
        test::write_file(f.folder.parent_path() / ".templates" / "meeting.md", "");
        // Done last, so that the audio and the template are written to the real folders and then
        // moved with them.
        replace_with_link(f, c.project ? f.folder.parent_path() : f.folder);

        const Result<void> result = f.run();

        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), AppError::io("symlink"));
        EXPECT_EQ(f.stages(), std::vector{Stage::Failed});
        EXPECT_EQ(f.events.back().status.error_message, "symlink");
        // No transcriber was even requested, so the run stopped before choosing how to handle the
        // audio.
        EXPECT_TRUE(f.providers.transcriber_specs().empty());
        // Nothing is written through the link: the real folder keeps the
        // state the queue wrote.
        const auto state = pipeline_state::read_state(f.dir.path() / c.moved_folder);
        ASSERT_TRUE(state.has_value());
        // Read at the moved location, not through the link. Failed here would mean the run had
        // followed the link and written outside the path it was given.
        EXPECT_EQ(state->stage, Stage::Transcribing);
        EXPECT_EQ(f.logger.lines(), std::vector<std::string>{std::string(kLog) + "io_error: symlink"});
    }
}

// The three places that outlast or leave the run, namely the state, the event and the log, must
// show the redacted text, while the returned error keeps the original.
TEST(PipelineRunFailure, KeysAreHiddenInStoredReportedAndLoggedErrors) {
    struct Case {
        const char* name;
        std::string error_text;
        std::string shown;
    };
    // This key is given to neither the fixture nor the known secrets, so it can only be recognised
    // by its form.
    const std::string other_openai_key = "sk-proj-abcdefghijklmnop";
    const std::vector<Case> cases = {
        {"the openai key in use", "Transcription failed: bad key " + std::string(test::kOpenAiKey),
         "Transcription failed: bad key [redacted]"},
        {"any openai-style key", "Transcription failed: " + other_openai_key + " rejected",
         "Transcription failed: [redacted] rejected"},
        {"the anthropic key in use", "Transcription failed: key=" + std::string(test::kAnthropicKey),
         "Transcription failed: key=[redacted]"},
        {"a secret the process knows", "Transcription failed: proxy password hunter2-proxy-pass",
         "Transcription failed: proxy password [redacted]"},
    };
    // Lives outside the loop because each fixture holds only a pointer to it.
    logging::KnownSecrets known;
    known.add("hunter2-proxy-pass");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobFixture f;
        f.known_secrets = &known;
        f.write_audio(50);
        f.providers.fail_transcribe_with(AppError::transcription(c.error_text));

        const Result<void> result = f.run();

        ASSERT_FALSE(result.has_value());
        // The caller gets the error as it was raised.
        EXPECT_EQ(result.error().message(), c.error_text);
        EXPECT_EQ(f.state()->error_message, c.shown);
        EXPECT_EQ(f.events.back().status.error_message, c.shown);
        EXPECT_EQ(f.logger.lines(),
                  std::vector<std::string>{std::string(kLog) + "transcription_failed: " + c.shown});
    }
}

TEST(PipelineRunFailure, FailedStateKeepsTheLanguageOfTheMomentAndDropsTheOutput) {
    JobFixture f;
    f.write("transcript.md", "words");
    // The queue kept no language: the failure keeps none either.
    PipelineState fresh;
    fresh.updated_at = "x";
    // Replaces the state the fixture starts with, whose language is "fr" in the first test, by one
    // without a language.
    ASSERT_TRUE(pipeline_state::write_state(f.folder, fresh).has_value());
    f.providers.fail_transform_with(AppError::transform("Summary failed: 502/unknown"));

    ASSERT_FALSE(f.run().has_value());

    // The transforming state carried the output name; failed drops it.
    ASSERT_EQ(f.events.size(), 2u);
    // The failure overwrites pipeline.json before run() returns, so the state recorded with the
    // first event is the only place where the transforming stage can still be seen.
    EXPECT_EQ(f.events[0].on_disk->output, "summary.md");
    EXPECT_EQ(f.state()->output, std::nullopt);
    EXPECT_EQ(f.state()->language, std::nullopt);
    EXPECT_EQ(f.state()->error_code, "transform_failed");
}

}  // namespace
}  // namespace tolvarin::pipeline
