// json::parse on texts of hostile shapes at the largest size each reader
// accepts, beside an ordinary text of the same size read the same way: a
// settings file (64 KiB), a pipeline.json (1 MiB, the cap of our largest
// file) and a service answer (32 MiB, the HTTP client's cap), the first two
// refusing repeated keys as our files do, the answer keeping the last. The
// ordinary text is a transcription answer with segments, words and tokens,
// as many as fit. Each row is the parse alone, from text in memory to the
// tree (or the refusal), and the tree's destruction; building the text is
// left out. Repetitions are interleaved over all rows, so that other work on
// the machine falls on every row alike; the figures are medians of wall
// (Time) and processor time (CPU). Counters: `accepted` (1 when the text
// became a tree), `tree_x` (the tree's heap over the text's size, read from
// malloc once the tree is built) and `peak_MiB` (the growth of the peak
// resident set over one parse, measured in a process of its own).
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/json/hostile_json.h"
#include "core/json/json.h"

namespace {

using tolvarin::json::DuplicateKeys;
using tolvarin::json::Json;
using namespace tolvarin::json::hostile;

struct Shape {
    const char* name;
    std::function<std::string(std::size_t)> text;
};

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all = {
        {"ordinary", transcription_answer},
        {"many_keys", many_keys},
        {"every_key_twice", every_key_twice},
        {"empty_objects", [](std::size_t size) { return repeated(size, "{}"); }},
        {"numbers", [](std::size_t size) { return repeated(size, "7"); }},
        {"nested_to_the_limit", [](std::size_t size) { return repeated(size, nested_to_the_limit()); }},
        {"long_text", long_text},
    };
    return all;
}

struct Reader {
    const char* name;
    std::size_t size;
    DuplicateKeys duplicates;
};

constexpr Reader kReaders[] = {
    {"settings_64KiB", 64 * 1024, DuplicateKeys::Refuse},
    {"pipeline_1MiB", 1024 * 1024, DuplicateKeys::Refuse},
    {"answer_32MiB", 32 * 1024 * 1024, DuplicateKeys::KeepLast},
};

// Small blocks from the heap and large ones mapped on their own.
std::size_t heap_in_use() {
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Run as `json_shapes_bench --peak <reader> <shape>` in a process of its own,
// so that memory earlier rows freed (still resident) does not hide the
// growth: builds the text, parses it once, prints the peak's growth in KiB.
int peak_growth_main(std::string_view reader_name, std::string_view shape_name);

// The growth of the peak resident set over one parse, in MiB.
double peak_growth_mib(const Reader& reader, const Shape& shape) {
    const std::string command = std::string("/proc/") + std::to_string(getpid()) + "/exe --peak " + reader.name + " " +
                                shape.name;
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) return -1;
    long grown_kib = -1;
    if (std::fscanf(child, "%ld", &grown_kib) != 1) grown_kib = -1;
    pclose(child);
    return static_cast<double>(grown_kib) / 1024;
}

void parse_row(benchmark::State& state, const Reader& reader, const Shape& shape) {
    const std::string text = shape.text(reader.size);
    const std::size_t heap_before = heap_in_use();
    std::optional<Json> first = tolvarin::json::parse(text, reader.duplicates);
    const std::size_t tree_bytes = heap_in_use() - heap_before;
    const bool accepted = first.has_value();
    first.reset();
    for (auto _ : state) {
        auto tree = tolvarin::json::parse(text, reader.duplicates);
        benchmark::DoNotOptimize(tree);
    }
    state.counters["accepted"] = accepted ? 1 : 0;
    state.counters["tree_x"] = static_cast<double>(tree_bytes) / static_cast<double>(text.size());
    state.counters["peak_MiB"] = peak_growth_mib(reader, shape);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

int peak_growth_main(std::string_view reader_name, std::string_view shape_name) {
    for (const Reader& reader : kReaders) {
        for (const Shape& shape : shapes()) {
            if (reader.name != reader_name || shape.name != shape_name) continue;
            const std::string text = shape.text(reader.size);
            const long before = peak_kib();
            auto tree = tolvarin::json::parse(text, reader.duplicates);
            benchmark::DoNotOptimize(tree);
            std::printf("%ld\n", peak_kib() - before);
            return 0;
        }
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--peak") return peak_growth_main(argv[2], argv[3]);
    for (const Reader& reader : kReaders) {
        for (const Shape& shape : shapes()) {
            const std::string name = std::string(reader.name) + "/" + shape.name;
            benchmark::RegisterBenchmark(name.c_str(), [&reader, &shape](benchmark::State& state) { parse_row(state, reader, shape); })
                ->Unit(benchmark::kMillisecond)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
        }
    }
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.push_back(interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
