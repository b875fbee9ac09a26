/*
 * Makes a transcript from a recording's audio: it picks an engine, records the stage, splits the
 * audio, has the pieces transcribed and puts the texts back in time order with the screenshot
 * links. Pieces too short to send keep their place in that order, so texts are matched to times by
 * index throughout. Any failing step returns its error at once, and transcript.md is written only
 * after all the others have succeeded.
 */
#include "pipeline/job/transcription.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "audio/chunk/split_m4a.h"
#include "core/files/folder.h"
#include "core/pipeline_state/pipeline_state.h"
#include "pipeline/openai/best_of.h"
#include "pipeline/job/engine_choice.h"
#include "pipeline/job/job_state.h"
#include "pipeline/job/recording_files.h"
#include "recording/screenshots/screenshot_links.h"

namespace tolvarin::pipeline {
namespace {

using audio::chunk::AudioChunk;

// Shorter pieces (two screenshots a moment apart) hold too little sound to
// transcribe and mostly come back as invented words.
constexpr std::uint64_t kMinChunkMs = 500;

// The error_code overload does not throw; a lookup that fails counts as no audio.
bool audio_present(const std::filesystem::path& audio) {
    std::error_code ec;
    return std::filesystem::exists(audio, ec) && !ec;
}

}  // namespace

Result<MadeTranscript> make_transcript(const PipelineJob& job, const RunContext& ctx, const atomic::Folder& folder,
                                       const RunKeys& keys, const std::optional<std::string>& run_language) {
    const std::filesystem::path audio = folder.via(kAudioFile);
    if (!audio_present(audio)) return fail(AppError(AppError::Kind::AudioInvalid, "audio.m4a is missing"));
    const ProviderChoice& choice = ctx.choice;
    const std::string requested = job.language.value_or(choice.language);
    // Chosen before the stage is recorded, so a choice that fails produces no transcribing report.
    TranscriberSpec spec = TRY(choose_transcriber(choice, keys, requested));

    TRY(pipeline_state::write_state(folder,
                                    job_state(job, PipelineStage::Transcribing, std::nullopt, run_language, ctx.clock)));
    ctx.sink(status(job, PipelineStage::Transcribing));

    const std::vector<ScreenshotEntry> shots = screenshots_in(folder);
    std::vector<std::uint64_t> cuts;
    // Cutting at each screenshot's time lets its link stand between the words before and after it.
    // For other placements only max_chunk_ms limits the chunks.
    if (choice.screenshot_placement == ScreenshotPlacement::Inline) {
        for (const ScreenshotEntry& shot : shots) cuts.push_back(shot.offset_ms);
    }
    std::vector<AudioChunk> chunks = TRY(audio::chunk::split_m4a_at(audio, ctx.max_chunk_ms, std::move(cuts)));

    // The chunks are moved to the transcriber once their start times are
    // noted: a long recording is held in memory only once.
    const std::size_t count = chunks.size();
    // `starts` covers every chunk, `kept` only those to transcribe, and kept_at[k] is the original
    // index of kept[k]. Chunks of 60000, 300 and 45000 ms give three starts and kept_at {0, 2}.
    std::vector<std::uint64_t> starts;
    std::vector<std::size_t> kept_at;
    std::vector<AudioChunk> kept;
    for (std::size_t i = 0; i < count; ++i) {
        starts.push_back(chunks[i].start_ms);
        // A lone chunk is kept however short it is, so a very brief recording still gets
        // transcribed.
        if (count == 1 || chunks[i].duration_ms >= kMinChunkMs) {
            kept_at.push_back(i);
            kept.push_back(std::move(chunks[i]));
        }
    }
    // Also frees the audio of the short chunks that were not moved out.
    chunks.clear();

    std::unique_ptr<Transcriber> transcriber = TRY(ctx.providers.transcriber(std::move(spec)));
    const Transcriber::Progress progress = [&](std::size_t done, std::size_t total) {
        PipelineStatus report = status(job, PipelineStage::Transcribing);
        report.chunk = ChunkProgress{.index = done, .total = total};
        ctx.sink(report);
    };
    std::vector<std::string> texts = TRY(transcriber->transcribe_chunks(kept, progress));
    // An engine that breaks its one-text-per-chunk promise would put words
    // next to the wrong screenshots, or past the end of the list.
    if (texts.size() != kept.size()) {
        return fail(AppError::transcription("Transcription failed: " + std::to_string(texts.size()) +
                                            " texts for " + std::to_string(kept.size()) + " chunks"));
    }
    // Can still be "auto", when that was requested and the engine reports no language.
    std::string language = transcriber->language().value_or(requested);

    // One slot per original chunk, empty where the chunk was skipped. With kept_at {0, 2},
    // texts[1] lands in slots[2] and slots[1] stays empty, so slots and starts have equal length
    // and the same order.
    std::vector<std::string> slots(count);
    for (std::size_t k = 0; k < kept_at.size(); ++k) slots[kept_at[k]] = std::move(texts[k]);

    std::string body = choice.screenshot_placement == ScreenshotPlacement::End
                           ? screenshots::with_links(best_of::join(slots), shots, choice.screenshot_links)
                           : screenshots::interleave(starts, slots, shots, choice.screenshot_links);

    // The heading goes only into the file; the returned body is without it.
    std::string file(kTranscriptHeading);
    file += body;
    TRY(atomic::write_atomic_at(folder, kTranscriptFile, file, std::nullopt));
    return MadeTranscript{.body = std::move(body), .language = std::move(language)};
}

}  // namespace tolvarin::pipeline
