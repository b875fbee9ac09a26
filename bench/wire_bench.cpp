// The answer of list_recordings for a project of 1000 recordings: streamed by
// the field-list writer against the same members built as an nlohmann tree
// and dumped (how answers were written before). Both sides write the same
// bytes into one string; neither counts building the entries. Google
// Benchmark runs the pair in one process and reports the time per answer.
#include <benchmark/benchmark.h>

#include "app/library/recording_entry.h"
#include "core/json/json.h"
#include "core/json/wire_write.h"

namespace {

using tolvarin::storage::RecordingEntry;

std::vector<RecordingEntry> entries() {
    std::vector<RecordingEntry> out;
    for (int i = 0; i < 1000; ++i) {
        RecordingEntry e;
        e.folder = "20261115-19" + std::to_string(i % 60);
        e.path = "/home/u/Documents/Tolvarin/Inbox/" + e.folder;
        e.audio_bytes = 1234567 + i;
        e.stage = tolvarin::PipelineStage::Done;
        e.output = "summary.md";
        e.kind = tolvarin::RecordingType::Meeting;
        e.duration_ms = 3600000;
        e.screenshots = 3;
        e.has_transcript = e.has_output = true;
        e.title = "Weekly planning with the \"core\" team \u00e9";
        e.language = "en";
        out.push_back(std::move(e));
    }
    return out;
}

tolvarin::json::Json tree(const RecordingEntry& e) {
    using tolvarin::json::Json;
    auto opt = [](const auto& v) { return v ? Json(*v) : Json(nullptr); };
    Json j = Json::object();
    j["folder"] = e.folder;
    j["path"] = e.path.native();
    j["audioBytes"] = opt(e.audio_bytes);
    j["stage"] = e.stage ? Json(tolvarin::pipeline_stage_wire(*e.stage)) : Json(nullptr);
    j["errorCode"] = opt(e.error_code);
    j["errorMessage"] = opt(e.error_message);
    j["output"] = opt(e.output);
    j["kind"] = e.kind ? Json(tolvarin::recording_type_wire(*e.kind)) : Json(nullptr);
    j["durationMs"] = opt(e.duration_ms);
    j["screenshots"] = e.screenshots;
    j["hasTranscript"] = e.has_transcript;
    j["hasOutput"] = e.has_output;
    j["title"] = opt(e.title);
    j["language"] = opt(e.language);
    j["imported"] = nullptr;
    j["archived"] = e.archived;
    return j;
}

void BM_StreamedAnswer(benchmark::State& state) {
    const auto list = entries();
    for (auto _ : state) {
        auto text = tolvarin::json::to_wire(list);
        benchmark::DoNotOptimize(text);
    }
}

std::string tree_answer(const std::vector<RecordingEntry>& list) {
    tolvarin::json::Json array = tolvarin::json::Json::array();
    for (const auto& e : list) array.push_back(tree(e));
    return tolvarin::json::dump_compact(array);
}

void BM_TreeAnswer(benchmark::State& state) {
    const auto list = entries();
    if (tree_answer(list) != tolvarin::json::to_wire(list).value()) {
        state.SkipWithError("the two writers disagree");
        return;
    }
    for (auto _ : state) {
        auto text = tree_answer(list);
        benchmark::DoNotOptimize(text);
    }
}

BENCHMARK(BM_StreamedAnswer)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TreeAnswer)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
