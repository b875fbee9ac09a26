/*
 * Builds a recording folder in a temporary library, runs one pipeline job on it and keeps the
 * reports for the test to check. The constructor leaves the folder as a queued job finds it; a
 * test then adds audio, screenshots or a transcript, changes public fields and calls run(), which
 * may be called again on the same folder.
 */
#include "job_fixture.h"

#include <gtest/gtest.h>

#include "recording/m4a_test_support.h"
#include "recording/screenshots/screenshot_list.h"
#include "recording/screenshots/shot_names.h"

namespace tolvarin::test {

namespace fs = std::filesystem;

JobFixture::JobFixture() {
    job = pipeline::PipelineJob{
        .root = dir.path(), .project = "Inbox", .folder = "20240102-0304", .language = std::nullopt,
        .kind = RecordingType::Meeting};
    folder = dir.path() / job.project / job.folder;
    // The folder must exist before write_state and the later file writes put anything in it.
    // Failures are EXPECTs, as an ASSERT cannot be used in a constructor.
    fs::create_directories(folder);
    PipelineState fresh;
    fresh.kind = job.kind;
    fresh.stage = PipelineStage::Transcribing;
    fresh.language = "fr";
    fresh.updated_at = "2024-01-02T03:04:00";
    EXPECT_TRUE(pipeline_state::write_state(folder, fresh).has_value());
    EXPECT_TRUE(secrets.set(Provider::OpenAi, kOpenAiKey).has_value());
    EXPECT_TRUE(secrets.set(Provider::Anthropic, kAnthropicKey).has_value());
}

void JobFixture::write_audio(std::size_t frames) {
    write_file(folder / "audio.m4a", m4a::synthetic_m4a(frames, 1000, 20));
}

std::string JobFixture::add_shot(std::uint64_t offset_ms) {
    // Shots at 3000 and 3200 ms share the second 00m03s, so free_name gives the later one
    // shot-00m03s-2.png; the first must be in the folder by then.
    const std::string name = screenshots::free_name(folder, offset_ms);
    write_file(folder / name, "png");
    EXPECT_TRUE(screenshots::append(folder, {.file = name, .offset_ms = offset_ms}).has_value());
    return name;
}

void JobFixture::write(std::string_view name, std::string_view bytes) { write_file(folder / name, bytes); }

std::string JobFixture::read(std::string_view name) const { return read_file(folder / name); }

bool JobFixture::has(std::string_view name) const {
    std::error_code ec;
    return fs::exists(folder / name, ec);
}

Result<void> JobFixture::run() {
    const pipeline::RunContext ctx{
        .providers = *run_providers,
        .secrets = *secret_store,
        .sink = [this](const pipeline::PipelineStatus& s) {
            // Read at the moment of the report, so a test can tell whether the stage was on disk
            // before it was announced.
            events.push_back({s, pipeline_state::read_state(folder)});
        },
        .logger = logger,
        .clock = clock,
        .max_chunk_ms = max_chunk_ms,
        .choice = choice,
        .known_secrets = known_secrets,
        .may_ask = may_ask,
        .before_requests = {},
    };
    return pipeline::run(job, ctx);
}

std::optional<PipelineState> JobFixture::state() const { return pipeline_state::read_state(folder); }

std::vector<PipelineStage> JobFixture::stages() const {
    std::vector<PipelineStage> out;
    for (const Event& e : events) out.push_back(e.status.stage);
    return out;
}

}  // namespace tolvarin::test
