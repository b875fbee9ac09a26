// Search over a generated library of 10,000 recordings (transcripts of about
// 3,000 words, summaries, titles) for a two-word query: cold (empty cache:
// every document read, checked, reduced and folded) and warm (cache filled:
// the folder walk, one status call per file, the term lookups and the hits'
// snippets), against `rg -i -F` for the same two words over the same files.
// Both sides read from the page cache (the files are written just before).
// Ripgrep runs with as many threads as our search walks with, and with its
// default; the ratio compares the first. Wall times and CPU times (user plus
// system, all threads) are medians of alternating rounds: on a shared machine
// the CPU times move less. The ripgrep figures include its process start and
// exit; ours exclude encoding the answer for the front-end. Fails nothing.
//
//   search_bench [folder]   (default: /dev/shm when present, else the temp folder)
#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "child_run.h"
#include "core/pipeline_state/pipeline_state.h"
#include "library/search/search.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tolvarin;
using Clock = std::chrono::steady_clock;

constexpr int kProjects = 20;
constexpr int kRecordingsPerProject = 500;
constexpr int kTranscriptWords = 3000;
constexpr int kSummaryWords = 250;
constexpr int kRounds = 7;
// The query's words: each is put into one recording in fifty, so both occur
// together in about one in 2,500.
constexpr const char* kWordA = "Quarterly";
constexpr const char* kWordB = "forecast";

// A vocabulary of made-up lower-case words with a few accented ones, as
// transcripts of several languages would have.
std::vector<std::string> vocabulary(std::mt19937& rng) {
    const char* syllables[] = {"ka", "lo", "mi", "ne", "ru", "ta", "ve", "so", "di", "pa", "gré", "bü", "ço", "an", "el"};
    std::vector<std::string> words;
    std::uniform_int_distribution<int> len(1, 4), pick(0, std::size(syllables) - 1);
    for (int i = 0; i < 3000; ++i) {
        std::string w;
        for (int n = len(rng); n > 0; --n) w += syllables[pick(rng)];
        words.push_back(w);
    }
    return words;
}

std::string sentence_text(std::mt19937& rng, const std::vector<std::string>& words, int count, bool with_a,
                          bool with_b) {
    std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
    std::uniform_int_distribution<int> at(0, count - 1);
    const int a_at = with_a ? at(rng) : -1, b_at = with_b ? at(rng) : -1;
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i % 12 == 0) out += i == 0 ? "" : ".\n";
        else out += ' ';
        std::string w = i == a_at ? kWordA : i == b_at ? kWordB : words[pick(rng)];
        if (i % 12 == 0) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
        out += w;
    }
    return out + ".\n";
}

void write(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

void generate(const fs::path& root) {
    std::mt19937 rng(7);
    const std::vector<std::string> words = vocabulary(rng);
    std::uniform_int_distribution<int> fifty(0, 49);
    for (int p = 0; p < kProjects; ++p) {
        const fs::path project = root / ("Project " + std::to_string(p + 1));
        for (int r = 0; r < kRecordingsPerProject; ++r) {
            char folder[32];
            std::snprintf(folder, sizeof folder, "2024%02d%02d-%02d%02d", 1 + r / 28 % 12, 1 + r % 28, p, r % 60);
            const fs::path dir = project / folder;
            fs::create_directories(dir);
            PipelineState state;
            state.stage = PipelineStage::Done;
            state.output = "summary.md";
            state.updated_at = "2024-01-31T09:05:00";
            write(dir / "pipeline.json", pipeline_state::encode(state));
            write(dir / "summary.md", "# " + sentence_text(rng, words, 6, false, false) + "\n## Points\n\n- " +
                                          sentence_text(rng, words, kSummaryWords, false, fifty(rng) == 0));
            write(dir / "transcript.md", "# Transcript\n\n" + sentence_text(rng, words, kTranscriptWords,
                                                                             fifty(rng) == 0, fifty(rng) == 0));
        }
    }
}

// Wall and CPU time of one run, in milliseconds.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

double cpu_ms(const rusage& u) {
    const auto ms_of = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    return ms_of(u.ru_utime) + ms_of(u.ru_stime);
}

std::optional<Timing> run_rg(const fs::path& root, std::size_t threads) {
    const std::optional<bench::ChildRun> run = bench::run_child(
        {"rg", "-i", "-F", "-j", std::to_string(threads), "-e", kWordA, "-e", kWordB, root.string()});
    // Exit 1 is "no match", still a complete run.
    if (!run || run->exit_code > 1) return std::nullopt;
    return Timing{run->wall * 1e3, run->cpu * 1e3};
}

// One search, timed.
template <typename F>
Timing timed(F&& search) {
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto start = Clock::now();
    search();
    const auto wall = Clock::now() - start;
    ::getrusage(RUSAGE_SELF, &after);
    return Timing{std::chrono::duration<double, std::milli>(wall).count(), cpu_ms(after) - cpu_ms(before)};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path root = base / ("tolvarin-search-bench-" + std::to_string(::getpid()));
    std::printf("generating %d recordings in %s ...\n", kProjects * kRecordingsPerProject, root.c_str());
    generate(root);
    std::uint64_t bytes = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) bytes += e.file_size();
    }
    std::printf("library: %.1f MiB\n", static_cast<double>(bytes) / (1 << 20));

    const search::SearchRequest request{.query = std::string(kWordA) + " " + kWordB};
    const auto never = [] { return false; };
    const std::size_t threads = search::max_walkers();
    std::vector<Timing> cold, warm, rg_same, rg_default;
    search::SearchCache cache;
    std::uint32_t total = 0;
    bool have_rg = true;
    for (int round = 0; round < kRounds; ++round) {
        search::SearchCache fresh;
        cold.push_back(timed([&] {
            if (auto r = search::search(root, request, fresh, never)) total = r->total;
        }));
        cache = std::move(fresh);
        warm.push_back(timed([&] { static_cast<void>(search::search(root, request, cache, never)); }));
        const std::optional<Timing> same = run_rg(root, threads);
        const std::optional<Timing> all = run_rg(root, 0);
        have_rg = have_rg && same && all;
        if (have_rg) {
            rg_same.push_back(*same);
            rg_default.push_back(*all);
        }
    }

    const auto wall = [](const std::vector<Timing>& v) {
        std::vector<double> x;
        for (const Timing& t : v) x.push_back(t.wall);
        return median(x);
    };
    const auto cpu = [](const std::vector<Timing>& v) {
        std::vector<double> x;
        for (const Timing& t : v) x.push_back(t.cpu);
        return median(x);
    };
    std::printf("query \"%s\": %u matching recordings; %d rounds, our search on %zu threads\n", request.query.c_str(),
                total, kRounds, threads);
    std::printf("%-38s %12s %12s\n", "", "wall ms", "CPU ms");
    const auto row = [&](const std::string& name, const std::vector<Timing>& v) {
        std::printf("%-38s %12.1f %12.1f\n", name.c_str(), wall(v), cpu(v));
    };
    row("search, cold (empty cache)", cold);
    row("search, warm (cache filled)", warm);
    if (have_rg) {
        row("rg -i -F, " + std::to_string(threads) + " threads", rg_same);
        row("rg -i -F, default threads", rg_default);
        std::printf("cold / rg (%zu threads): %.2fx wall, %.2fx CPU   (target at most 2x)\n", threads,
                    wall(cold) / wall(rg_same), cpu(cold) / cpu(rg_same));
    } else {
        std::printf("rg not found or failed: install ripgrep for the comparison\n");
    }
    std::printf("warm: %.1f ms wall (target under 50 ms)\n", wall(warm));
    std::printf("filled cache holds %zu documents and %zu recording kinds, %.1f MiB\n", cache.documents.size(),
                cache.kinds.size(), static_cast<double>(search::cache_bytes(cache)) / (1 << 20));
    fs::remove_all(root);
    return 0;
}
