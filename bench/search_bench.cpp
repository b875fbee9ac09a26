// Search over a generated library of 10,000 recordings laid out as the
// program keeps them (projects of dated recording folders with pipeline.json,
// a summary or a prompt, a transcript, the audio file and now and then
// screenshots; English-like text), through the command driver: the real core
// and command surface, a `search` request down its standard input and the
// answer line back. Against ripgrep doing the same search: every term of the
// query in a recording, or the phrase as one piece of text.
//
// - all words ("quarterly forecast"): ours answers the recordings that hold
//   both words, in any of their documents. ripgrep answers that in one scan
//   for both words (`rg -i -F -o -e quarterly -e forecast`, each match
//   printed with its file); the recordings holding both are kept from its
//   output outside the time.
// - phrase ("\"budget review\""): `rg -i -F -l "budget review"`, one scan.
//
// Both sides read the same files: ripgrep is given globs naming exactly the
// files our search opens in a recording folder (pipeline.json, summary.md or
// prompt.md, transcript.md: 30,000 files), so it never reads the audio, the
// screenshots or screenshots.json, which ours never opens; and it looks for
// no ignore files (`--no-ignore`), which ours never reads. Both list every
// folder: ripgrep the recording folders too, ours looks their files up by
// name. Ours also reads the documents of the first 100 hits again for their
// snippets.
//
// Cold: the library's files are dropped from the page cache first
// (POSIX_FADV_DONTNEED on each file; the folders' entries stay cached) and
// ours runs in a driver just started (empty search cache). Warm: the files
// in the page cache, ours in another driver just started, like for like
// with ripgrep, which keeps nothing between runs. Cached: ours answering
// from its search cache, filled by the same search before, against
// ripgrep's rescan of the cached files; that row shows what the cache is
// worth, not the same work.
// Both run on the processors this benchmark may use (run it under taskset),
// and ripgrep with as many threads (`-j`) as our search walks with, which
// follow those processors. Medians of alternating rounds, wall and
// processor time: the driver's over all its threads from the request to
// its answer, ripgrep's from the kernel's account of it. The driver's
// figures count the request's trip through the pipe and the answer's JSON;
// ripgrep's count its process start. Last, in this process, the search
// cache after a search: its bytes against the library's.
//
//   search_bench [folder on a disk]   (default: the temp folder)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "child_run.h"
#include "core/platform/usable_cores.h"
#include "cost.h"
#include "core/pipeline_state/pipeline_state.h"
#include "library/search/search.h"
#include "load_average.h"
#include "paired_runs.h"
#include "pipeline/job/recording_files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tolvarin;
using Clock = std::chrono::steady_clock;

constexpr int kProjects = 20;
constexpr int kRecordingsPerProject = 500;
constexpr int kRounds = 5;
constexpr const char* kWordA = "quarterly";
constexpr const char* kWordB = "forecast";
constexpr const char* kPhrase = "budget review";
// The files our search opens in a recording folder, and so the only ones
// ripgrep is let read.
constexpr std::string_view kSearchedFiles[] = {pipeline_state::kFileName, pipeline::kSummaryFile,
                                               pipeline::kPromptFile, pipeline::kTranscriptFile};

// Everyday words, drawn with a falling frequency as speech has them.
constexpr const char* kWords[] = {
    "the", "and", "to", "of", "a", "we", "that", "is", "in", "it", "you", "for", "on", "this", "be", "so", "have",
    "with", "are", "not", "but", "they", "what", "do", "can", "just", "if", "about", "think", "was", "there", "at",
    "will", "or", "all", "from", "one", "our", "right", "know", "yeah", "like", "get", "need", "would", "going",
    "then", "them", "some", "more", "out", "up", "next", "week", "team", "time", "also", "customer", "project",
    "release", "review", "plan", "because", "really", "question", "people", "data", "number", "meeting", "design",
    "first", "last", "month", "work", "issue", "change", "look", "make", "sure", "point", "idea", "good", "still",
    "report", "support", "product", "service", "price", "sales", "market", "launch", "version", "feature", "test",
    "build", "server", "account", "contract", "invoice", "budget", "schedule", "deadline", "priority", "agenda",
    "decision", "feedback", "summary", "interview", "hiring", "onboarding", "roadmap", "migration", "database",
    "security", "privacy", "quality", "metrics", "revenue", "growth", "partner", "vendor", "office", "travel",
    "training", "workshop", "conference", "presentation", "slides", "document", "draft", "approval", "legal",
    "finance", "marketing", "engineering", "operations", "research", "analysis", "strategy", "proposal", "résumé",
    "café", "naïve", "Zürich", "München", "São", "Paulo", "Málaga", "Ørsted", "Łódź", "Kraków",
};

std::string sentence(std::mt19937& rng, int words, const std::vector<std::string>& inserts) {
    // Zipf-like: the early words of the list far more often.
    std::uniform_real_distribution<double> unit(0, 1);
    const int n = static_cast<int>(std::size(kWords));
    std::uniform_int_distribution<int> at(0, std::max(0, words - 1));
    std::vector<int> insert_at;
    for (std::size_t i = 0; i < inserts.size(); ++i) insert_at.push_back(at(rng));
    std::string out;
    for (int i = 0; i < words; ++i) {
        std::string w = kWords[std::min(n - 1, static_cast<int>(std::pow(unit(rng), 2.2) * n))];
        for (std::size_t k = 0; k < inserts.size(); ++k) {
            if (insert_at[k] == i) w = inserts[k];
        }
        if (i == 0 && !w.empty()) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
        if (i > 0) out += ' ';
        out += w;
    }
    return out + (unit(rng) < 0.15 ? "?" : ".");
}

// A transcript: paragraphs of sentences, with the given words (or phrases)
// somewhere in it.
std::string transcript(std::mt19937& rng, int words, const std::vector<std::string>& inserts) {
    std::uniform_int_distribution<int> length(6, 22), which(0, 1 << 30);
    std::string out = "# Transcript\n\n";
    int written = 0, in_paragraph = 0;
    std::vector<std::vector<std::string>> placed(1 + words / 10);
    for (const std::string& insert : inserts) placed[static_cast<std::size_t>(which(rng)) % placed.size()].push_back(insert);
    for (std::size_t s = 0; written < words; ++s) {
        const int n = length(rng);
        out += sentence(rng, n, s < placed.size() ? placed[s] : std::vector<std::string>{});
        written += n;
        out += ++in_paragraph % 5 == 0 ? "\n\n" : " ";
    }
    return out + "\n";
}

std::string summary(std::mt19937& rng, const std::vector<std::string>& inserts) {
    std::string out = "# " + sentence(rng, 6, {}) + "\n\n## Summary\n\n" + sentence(rng, 30, {}) + " " +
                      sentence(rng, 25, {}) + "\n\n## Decisions\n\n";
    std::uniform_int_distribution<int> items(3, 7), where(0, 3);
    const int bullets = items(rng);
    std::vector<std::vector<std::string>> placed(static_cast<std::size_t>(bullets));
    for (const std::string& insert : inserts) placed[static_cast<std::size_t>(where(rng)) % placed.size()].push_back(insert);
    for (int i = 0; i < bullets; ++i) out += "- **" + sentence(rng, 2, {}) + "** " + sentence(rng, 14, placed[i]) + "\n";
    out += "\n## Next steps\n\n";
    for (int i = 0; i < 4; ++i) out += "- [ ] " + sentence(rng, 10, {}) + "\n";
    return out;
}

void write(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

void generate(const fs::path& root) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> fifty(0, 49), hundred(0, 99), transcript_words(800, 5200), kind_pick(0, 19);
    for (int p = 0; p < kProjects; ++p) {
        const fs::path project = root / ("Project " + std::to_string(p + 1));
        for (int r = 0; r < kRecordingsPerProject; ++r) {
            // One recording every day or two, at working hours.
            const int day = r * 3 / 2;
            char folder[32];
            std::snprintf(folder, sizeof folder, "%04d%02d%02d-%02d%02d", 2023 + day / 336, 1 + day / 28 % 12,
                          1 + day % 28, 8 + r % 10, (r * 7 + p) % 60);
            const fs::path dir = project / folder;
            fs::create_directories(dir);
            const int k = kind_pick(rng);
            const RecordingType kind = k < 12 ? RecordingType::Meeting : k < 17 ? RecordingType::Brainstorm : RecordingType::Prompt;
            PipelineState state;
            state.kind = kind;
            state.stage = PipelineStage::Done;
            state.output = kind == RecordingType::Prompt ? "prompt.md" : "summary.md";
            state.updated_at = "2024-01-31T09:05:00";
            write(dir / "pipeline.json", pipeline_state::encode(state));
            std::vector<std::string> in_transcript, in_summary;
            if (fifty(rng) == 0) in_transcript.push_back(kWordA);
            if (fifty(rng) == 0) in_transcript.push_back(kWordB);
            if (fifty(rng) == 0) in_summary.push_back(kWordB);
            if (hundred(rng) == 0) in_transcript.push_back(kPhrase);
            write(dir / *state.output, summary(rng, in_summary));
            write(dir / "transcript.md", transcript(rng, transcript_words(rng), in_transcript));
            // The audio is never read by a search; a stand-in keeps the
            // folder's entries as they are.
            write(dir / "audio.m4a", std::string(4096, '\0'));
            if (hundred(rng) < 10) {
                write(dir / "shot-03m10s.png", std::string(2048, '\0'));
                write(dir / "screenshots.json", R"([{"file": "shot-03m10s.png", "offsetMs": 190000}])");
            }
        }
    }
}

// Drops the library's files from the page cache.
void evict(const fs::path& root) {
    ::sync();
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The command driver on the library, kept running between requests.
class Driver {
public:
    Driver(const fs::path& root, const fs::path& config) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {TOLVARIN_COMMAND_DRIVER, "--root", root.string(), "--config", config.string()};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        to_ = ::fdopen(in[1], "w");
        from_ = ::fdopen(out[0], "r");
    }
    ~Driver() {
        if (to_) std::fclose(to_);
        if (from_) std::fclose(from_);
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // Sends one request and answers its answer line; nothing when the driver
    // is gone.
    std::optional<std::string> request(const std::string& line) {
        if (!to_ || !from_) return std::nullopt;
        std::fputs((line + "\n").c_str(), to_);
        std::fflush(to_);
        std::string got;
        char buffer[1 << 16];
        while (std::fgets(buffer, sizeof buffer, from_)) {
            got += buffer;
            if (got.empty() || got.back() != '\n') continue;
            if (got.starts_with("{\"answer\"")) return got;
            got.clear();
        }
        return std::nullopt;
    }

    // The driver's processor time so far over all its threads; nothing when
    // it cannot be read.
    std::optional<double> cpu() const { return bench::cpu_of(pid_); }

    // The driver's resident memory in bytes.
    std::uint64_t resident() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
        }
        return 0;
    }

private:
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
};

std::string search_line(const std::string& query) {
    std::string escaped;
    for (char c : query) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return R"({"cmd": "search", "args": {"request": {"query": ")" + escaped + R"(", "limit": 100}}})";
}

// The `total` of a search answer, or -1.
long total_of(const std::string& answer) {
    const std::size_t at = answer.find("\"total\":");
    if (at == std::string::npos || answer.find("\"ok\":true") == std::string::npos) return -1;
    return std::atol(answer.c_str() + at + 8);
}

// One timed search through the driver; its cost and total. The driver
// sits idle between requests, so its processor time meanwhile is the
// search's.
std::optional<std::pair<bench::Cost, long>> timed_search(Driver& driver, const std::string& query) {
    const std::optional<double> cpu_before = driver.cpu();
    const auto start = Clock::now();
    const std::optional<std::string> answer = driver.request(search_line(query));
    const double s = seconds_since(start);
    const std::optional<double> cpu_after = driver.cpu();
    if (!answer || total_of(*answer) < 0 || !cpu_before || !cpu_after) return std::nullopt;
    return std::pair(bench::Cost{s, *cpu_after - *cpu_before}, total_of(*answer));
}

// The arguments that let ripgrep read only the files our search opens.
std::string rg_selection() {
    std::string out = " --no-ignore";
    for (const std::string_view file : kSearchedFiles) out += " -g '" + std::string(file) + "'";
    return out;
}

// How many files ripgrep reads in the library with that selection, as it
// lists them; -1 when it cannot tell.
long rg_file_count(const fs::path& root) {
    const fs::path list = root.parent_path() / "rg-files.txt";
    const std::string command = "rg" + rg_selection() + " --files '" + root.string() + "' > '" + list.string() + "'";
    if (std::system(command.c_str()) != 0) return -1;
    std::ifstream in(list);
    long n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

// ripgrep over the library in one scan, and the recording folders in which
// it found every one of `words` (one or more), or the phrase when given one:
// a phrase's files are listed (`-l`, which stops reading a file at its first
// match); for several words each match is printed (`-o`), since a recording
// must hold all of them, and the folders holding all are kept outside the
// time.
std::optional<std::pair<bench::Cost, long>> run_rg(const fs::path& root, std::size_t threads,
                                                   const std::vector<std::string>& words) {
    const fs::path list = root.parent_path() / "rg-found.txt";
    std::string command =
        "exec rg" + rg_selection() + " -i -F -j " + std::to_string(threads) + (words.size() > 1 ? " -o -N" : " -l");
    for (const std::string& word : words) command += " -e '" + word + "'";
    command += " '" + root.string() + "' > '" + list.string() + "'";
    const std::optional<bench::ChildRun> run = bench::run_child({"sh", "-c", command});
    if (!run || run->exit_code > 1) return std::nullopt;
    // Each line is a file, or a file and one match: `path:match`.
    std::map<std::string, std::set<std::string>> found;
    std::ifstream in(list);
    for (std::string line; std::getline(in, line);) {
        std::string file = line, match;
        if (words.size() > 1) {
            const std::size_t colon = line.rfind(':');
            if (colon == std::string::npos) continue;
            file = line.substr(0, colon);
            match = line.substr(colon + 1);
            for (char& c : match) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        found[fs::path(file).parent_path().string()].insert(match);
    }
    long recordings = 0;
    for (const auto& [folder, matches] : found) recordings += words.size() > 1 && matches.size() < words.size() ? 0 : 1;
    return std::pair(bench::Cost{run->wall, run->cpu}, recordings);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    const fs::path work = base / ("tolvarin-search-bench-" + std::to_string(::getpid()));
    const fs::path root = work / "Library";
    const fs::path config = work / "config";
    fs::create_directories(config);
    std::printf("generating %d recordings in %s ...\n", kProjects * kRecordingsPerProject, root.c_str());
    std::fflush(stdout);
    generate(root);
    std::uint64_t bytes = 0, documents = 0, searched = 0, others = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        if (e.path().extension() == ".md") {
            bytes += e.file_size();
            ++documents;
        }
        const std::string name = e.path().filename().string();
        if (std::find(std::begin(kSearchedFiles), std::end(kSearchedFiles), name) != std::end(kSearchedFiles)) {
            ++searched;
        } else {
            ++others;
        }
    }
    std::printf("library: %.1f MiB in %llu documents; load average %.2f\n", static_cast<double>(bytes) / (1 << 20),
                static_cast<unsigned long long>(documents), bench::load_average());
    // Each recording folder holds one written document, the one its
    // pipeline.json names, so every file of these names is one ours opens.
    std::printf("files read by each search: ours %llu (pipeline.json, the written document, the transcript), "
                "ripgrep %ld (its own list with the same selection); %llu other files read by neither\n",
                static_cast<unsigned long long>(searched), rg_file_count(root), static_cast<unsigned long long>(others));

    const std::string all_words = std::string(kWordA) + " " + kWordB;
    const std::string phrase = std::string("\"") + kPhrase + "\"";
    const std::size_t threads = search::max_walkers();
    std::vector<bench::Cost> ours_cold, ours_warm, ours_phrase, rg_cold, rg_warm, rg_phrase;
    std::vector<bench::Cost> ours_fresh, ours_fresh_phrase;
    std::vector<double> grown;
    long ours_total = -1, ours_phrase_total = -1, rg_total = -1, rg_phrase_total = -1;
    bool failed = false;

    // One search in a command driver started for it, with the files cached.
    const auto in_fresh_driver = [&](const std::string& query) -> std::optional<std::pair<bench::Cost, long>> {
        Driver fresh(root, config);
        if (!fresh.request(R"({"cmd": "list_projects", "args": {}})")) return std::nullopt;
        return timed_search(fresh, query);
    };
    const auto ours = [&]() -> bool {
        {
            Driver driver(root, config);
            if (!driver.request(R"({"cmd": "list_projects", "args": {}})")) return false;
            const std::uint64_t before = driver.resident();
            evict(root);
            const auto cold = timed_search(driver, all_words);
            const std::uint64_t after = driver.resident();
            const auto warm = timed_search(driver, all_words);
            timed_search(driver, phrase);  // fills the cache as the typing user would
            const auto warm_phrase = timed_search(driver, phrase);
            if (!cold || !warm || !warm_phrase) return false;
            ours_cold.push_back(cold->first);
            ours_warm.push_back(warm->first);
            ours_phrase.push_back(warm_phrase->first);
            ours_total = cold->second;
            ours_phrase_total = warm_phrase->second;
            grown.push_back(static_cast<double>(after > before ? after - before : 0));
        }
        // The files are in the page cache now; a driver just started has
        // nothing of them in its own cache.
        const auto fresh_words = in_fresh_driver(all_words);
        const auto fresh_phrase = in_fresh_driver(phrase);
        if (!fresh_words || !fresh_phrase) return false;
        ours_fresh.push_back(fresh_words->first);
        ours_fresh_phrase.push_back(fresh_phrase->first);
        return true;
    };
    const auto theirs = [&]() -> bool {
        evict(root);
        const auto cold = run_rg(root, threads, {kWordA, kWordB});
        const auto warm = run_rg(root, threads, {kWordA, kWordB});
        const auto warm_phrase = run_rg(root, threads, {kPhrase});
        if (!cold || !warm || !warm_phrase) return false;
        rg_cold.push_back(cold->first);
        rg_warm.push_back(warm->first);
        rg_phrase.push_back(warm_phrase->first);
        rg_total = cold->second;
        rg_phrase_total = warm_phrase->second;
        return true;
    };
    for (int round = 0; round < kRounds && !failed; ++round) {
        failed = round % 2 == 0 ? !(ours() && theirs()) : !(theirs() && ours());
    }
    if (failed) {
        std::printf("a run failed (is ripgrep installed?)\n");
        fs::remove_all(work);
        return 1;
    }

    using bench::median;
    std::printf("%d rounds on %d usable processors; our search walks with %zu threads, ripgrep runs with -j %zu; "
                "load average %.2f\n",
                kRounds, platform::usable_cores().value_or(0), threads, threads, bench::load_average());
    std::printf("all words \"%s\": ours %ld recordings, ripgrep %ld\n", all_words.c_str(), ours_total, rg_total);
    std::printf("phrase %s: ours %ld recordings, ripgrep %ld\n", phrase.c_str(), ours_phrase_total, rg_phrase_total);
    std::printf("each row: our search through the command driver (from the request to its answer; cpu: all the "
                "driver's threads)\nagainst ripgrep over the same files (its process from the start to the exit; cpu: "
                "the kernel's account of it); medians\n");
    std::printf("%-52s %9s %9s %9s %9s %8s %8s\n", "", "ours ms", "ours cpu", "rg ms", "rg cpu", "ours/rg", "cpu");
    const auto medians = [](const std::vector<bench::Cost>& costs) {
        std::vector<double> wall, cpu;
        for (const bench::Cost& c : costs) {
            wall.push_back(c.wall);
            cpu.push_back(c.cpu);
        }
        return bench::Cost{median(wall), median(cpu)};
    };
    const auto row = [&](const char* what, const std::vector<bench::Cost>& a, const std::vector<bench::Cost>& b) {
        const bench::Cost x = medians(a), y = medians(b);
        std::printf("%-52s %9.1f %9.1f %9.1f %9.1f %8.2f %8.2f\n", what, x.wall * 1e3, x.cpu * 1e3, y.wall * 1e3,
                    y.cpu * 1e3, x.wall / y.wall, x.cpu / y.cpu);
    };
    row("all words, cold: files from disk, fresh driver", ours_cold, rg_cold);
    row("all words, warm: files cached, fresh driver", ours_fresh, rg_warm);
    row("phrase, warm: files cached, fresh driver", ours_fresh_phrase, rg_phrase);
    row("all words, ours' search cache vs rg rescan (unequal)", ours_warm, rg_warm);
    row("phrase, ours' search cache vs rg rescan (unequal)", ours_phrase, rg_phrase);
    const double cold_ratio = medians(ours_cold).wall / medians(rg_cold).wall;
    std::printf("cold target: ours/rg at most 2: %s\n", cold_ratio <= 2 ? "met" : "MISSED");
    std::printf("driver's memory grown by the first search: %.1f MiB\n", median(grown) / (1 << 20));

    // The cache itself, in this process: with its budget, and without one
    // (every folded text kept, as the cache was before it had a budget).
    for (const bool bounded : {true, false}) {
        search::SearchCache cache;
        if (!bounded) cache.text_budget = SIZE_MAX;
        const auto never = [] { return false; };
        const auto start = Clock::now();
        const auto results = search::search(root, {.query = all_words}, cache, never);
        const double first = seconds_since(start);
        std::vector<double> again;
        for (int i = 0; i < 3; ++i) {
            const auto warm_start = Clock::now();
            static_cast<void>(search::search(root, {.query = all_words}, cache, never));
            again.push_back(seconds_since(warm_start));
        }
        std::printf("in this process, %s: first search %.1f ms (files cached), again %.1f ms, %u recordings;\n"
                    "  cache %.1f MiB (%.1f MiB of folded texts) for %.1f MiB of documents\n",
                    bounded ? "cache with its budget" : "cache without a budget", first * 1e3, median(again) * 1e3,
                    results ? results->total : 0, static_cast<double>(search::cache_bytes(cache)) / (1 << 20),
                    static_cast<double>(search::text_bytes(cache)) / (1 << 20),
                    static_cast<double>(bytes) / (1 << 20));
    }
    fs::remove_all(work);
    return 0;
}
