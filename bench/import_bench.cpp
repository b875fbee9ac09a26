// Importing an MP3 (decoded, mixed to mono and encoded to AAC M4A through the
// recorder's encoder) against the ffmpeg command-line tool doing the same on
// the same file. The same encoder with the same settings on both sides:
// libavcodec's AAC encoder with the fast coder that ours picks (ffmpeg's
// default is the slower two-loop search), AAC-LC at 64 kbit/s, mono at the
// source's rate. Both write a file in the same folder and both are synced
// before the clock stops (ours syncs what it writes; ffmpeg's output is
// synced after it exits). The figures include the file read and, on ffmpeg's
// side, its process starts.
//
// Ours runs two threads: one decodes and mixes down while the other encodes.
// ffmpeg 5's tool runs decoding and encoding one after the other on one
// thread, so each row gives both sides the same processors and, where it can,
// the same threads:
// - one core: ours and `ffmpeg -threads 1 -i x.mp3 -ac 1 -c:a aac
//   -aac_coder fast -b:a 64k y.m4a`, each pinned to the same one processor
//   (the first this benchmark may use), so our two threads take turns.
// - the processors this benchmark may use (run it under taskset): ours
//   against two ffmpeg processes joined by a pipe, the first decoding and
//   mixing down to raw 32-bit float mono, the second encoding it: two
//   threads side by side, as ours. The pipe costs ffmpeg a copy of the
//   decoded audio each way that ours does not make.
// Each row prints wall and processor time (all threads, and both ffmpeg
// processes), medians of paired runs in alternating order.
//
//   import_bench [folder, default the temp folder] [minutes of audio, default 60]

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "child_run.h"
#include "cost.h"
#include "load_average.h"
#include "paired_runs.h"
#include "sync_file.h"
#include "library/import/transcode.h"
#include "recording/encoder/platform_default.h"

namespace fs = std::filesystem;
using namespace tolvarin;

namespace {

constexpr int kRounds = 3;
constexpr int kSourceRate = 44'100;

// The calling thread's processors for the life of the object: what it
// starts (our decoding thread, ffmpeg) inherits them.
class Pinned {
public:
    explicit Pinned(const cpu_set_t& set) {
        CPU_ZERO(&old_);
        ok_ = sched_getaffinity(0, sizeof old_, &old_) == 0 && sched_setaffinity(0, sizeof set, &set) == 0;
    }
    ~Pinned() {
        if (ok_) sched_setaffinity(0, sizeof old_, &old_);
    }
    Pinned(const Pinned&) = delete;
    Pinned& operator=(const Pinned&) = delete;
    bool ok() const { return ok_; }

private:
    cpu_set_t old_;
    bool ok_ = false;
};

std::optional<bench::Cost> run_ours(const fs::path& source, const fs::path& out) {
    fs::remove(out);
    const bench::CostMeter meter;
    auto frames = import::transcode(source, out, recording::encoder::platform_default());
    const bench::Cost cost = meter.elapsed();
    if (!frames) {
        std::fprintf(stderr, "import failed: %s\n", frames.error().display().c_str());
        return std::nullopt;
    }
    return cost;
}

const std::vector<std::string> kQuiet = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
const std::vector<std::string> kEncode = {"-c:a", "aac", "-aac_coder", "fast", "-b:a", "64k"};

// One ffmpeg, decoding and encoding on one thread.
std::vector<std::string> one_ffmpeg(const fs::path& source, const fs::path& out) {
    std::vector<std::string> args = {"ffmpeg"};
    args.insert(args.end(), kQuiet.begin(), kQuiet.end());
    args.insert(args.end(), {"-threads", "1", "-i", source.string(), "-ac", "1"});
    args.insert(args.end(), kEncode.begin(), kEncode.end());
    args.push_back(out.string());
    return args;
}

// A decoding ffmpeg piped into an encoding one, through the shell.
std::vector<std::string> piped_ffmpeg(const fs::path& source, const fs::path& out) {
    const auto join = [](const std::vector<std::string>& words) {
        std::string line;
        for (const std::string& w : words) line += " " + w;
        return line;
    };
    const std::string decode = "ffmpeg" + join(kQuiet) + " -threads 1 -i '" + source.string() +
                               "' -ac 1 -f f32le -";
    const std::string encode = "ffmpeg -hide_banner -loglevel error -y -f f32le -ar " + std::to_string(kSourceRate) +
                               " -ac 1 -i -" + join(kEncode) + " '" + out.string() + "'";
    return {"sh", "-c", decode + " | " + encode};
}

std::optional<bench::Cost> run_ffmpeg(std::vector<std::string> args, const fs::path& out) {
    fs::remove(out);
    const bench::CostMeter meter;
    auto run = bench::run_child(std::move(args));
    if (!run || run->exit_code != 0 || !bench::sync_file(out)) return std::nullopt;
    return meter.elapsed();
}

std::string cpu_list(const cpu_set_t& set) {
    std::string out;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) out += (out.empty() ? "" : ",") + std::to_string(cpu);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tolvarin-import-bench";
    const int minutes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
    fs::create_directories(dir);
    const fs::path mp3 = dir / (std::to_string(minutes) + "min.mp3");
    if (!fs::exists(mp3)) {
        // A moving tone with noise, stereo 44.1 kHz at 128 kb/s, as a podcast
        // or a phone's voice memo export would be.
        const std::string make =
            "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
            "\"aevalsrc=0.2*sin(2*PI*(180+60*sin(0.5*t))*t)+0.02*(random(0)-0.5)|0.2*sin(2*PI*220*t):s=" +
            std::to_string(kSourceRate) + ":d=" + std::to_string(minutes * 60) +
            "\" -c:a libmp3lame -b:a 128k '" + mp3.string() + "'";
        if (std::system(make.c_str()) != 0) {
            std::fprintf(stderr, "could not make the test MP3 with ffmpeg\n");
            return 1;
        }
    }
    cpu_set_t given;
    CPU_ZERO(&given);
    if (sched_getaffinity(0, sizeof given, &given) != 0) {
        std::fprintf(stderr, "could not read the processors this benchmark may use\n");
        return 1;
    }
    cpu_set_t first;
    CPU_ZERO(&first);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &given)) {
            CPU_SET(cpu, &first);
            break;
        }
    }

    std::printf("%d-minute MP3 to mono AAC M4A, median of %d paired runs per row (load average %.2f)\n", minutes,
                kRounds, bench::load_average());
    const fs::path ours_out = dir / "ours.m4a", theirs_out = dir / "ffmpeg.m4a";
    struct Row {
        std::string what;
        const cpu_set_t* cpus;
        std::function<std::vector<std::string>()> ffmpeg;
        const char* ffmpeg_name;
    };
    const std::vector<Row> rows = {
        {"one core (" + cpu_list(first) + "), ours 2 threads", &first, [&] { return one_ffmpeg(mp3, theirs_out); },
         "ffmpeg"},
        {std::to_string(CPU_COUNT(&given)) + " cores (" + cpu_list(given) + "), ours 2 threads", &given,
         [&] { return piped_ffmpeg(mp3, theirs_out); }, "ffmpeg|ffmpeg"},
    };
    for (const Row& row : rows) {
        const Pinned pinned(*row.cpus);
        if (!pinned.ok()) {
            std::fprintf(stderr, "could not pin to processors %s\n", cpu_list(*row.cpus).c_str());
            return 1;
        }
        const auto paired = bench::run_paired_cost(
            kRounds, [&] { return run_ours(mp3, ours_out); }, [&] { return run_ffmpeg(row.ffmpeg(), theirs_out); });
        if (!paired) {
            std::fprintf(stderr, "%s: a run failed\n", row.what.c_str());
            return 1;
        }
        bench::print_paired(row.what.c_str(), *paired, row.ffmpeg_name);
        std::printf("  files: ours %zu bytes, %s %zu bytes\n", static_cast<std::size_t>(fs::file_size(ours_out)),
                    row.ffmpeg_name, static_cast<std::size_t>(fs::file_size(theirs_out)));
    }
    std::printf("load average after: %.2f\n", bench::load_average());
    return 0;
}
