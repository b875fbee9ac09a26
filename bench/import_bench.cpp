// Importing a one-hour MP3 (decoded, mixed to mono and encoded to AAC M4A
// through the recorder's encoder) against the ffmpeg command-line tool doing
// the same on the same file:
//   ffmpeg -i x.mp3 -ac 1 -c:a aac -aac_coder fast -b:a 64k y.m4a
// The same encoder with the same settings on both sides: libavcodec's AAC
// encoder with the fast coder that ours picks (ffmpeg's default is the
// slower two-loop search), AAC-LC at 64 kbit/s, mono at the source's rate.
// Both write a file in the same folder and both are synced before the clock
// stops (ours syncs what it writes; ffmpeg's output is synced after it
// exits). ffmpeg runs single-threaded, as our transcoder does. The figures
// include the file read and, on ffmpeg's side, its process start.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "child_run.h"
#include "load_average.h"
#include "sync_file.h"
#include "library/import/transcode.h"
#include "recording/encoder/platform_default.h"

namespace fs = std::filesystem;
using namespace tolvarin;

namespace {

constexpr int kRounds = 3;

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::optional<double> run_ours(const fs::path& source, const fs::path& out) {
    fs::remove(out);
    const double start = now();
    auto frames = import::transcode(source, out, recording::encoder::platform_default());
    const double wall = now() - start;
    if (!frames) {
        std::fprintf(stderr, "import failed: %s\n", frames.error().display().c_str());
        return std::nullopt;
    }
    return wall;
}

std::optional<double> run_ffmpeg(const fs::path& source, const fs::path& out) {
    fs::remove(out);
    const double start = now();
    auto run = bench::run_child({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-threads", "1",
                                 "-i", source.string(), "-ac", "1", "-c:a", "aac", "-aac_coder", "fast", "-b:a", "64k",
                                 out.string()});
    if (!run || run->exit_code != 0 || !bench::sync_file(out)) return std::nullopt;
    return now() - start;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tolvarin-import-bench";
    fs::create_directories(dir);
    const fs::path mp3 = dir / "hour.mp3";
    if (!fs::exists(mp3)) {
        // An hour of a moving tone with noise, stereo 44.1 kHz at 128 kb/s,
        // as a podcast or a phone's voice memo export would be.
        const std::string make =
            "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
            "\"aevalsrc=0.2*sin(2*PI*(180+60*sin(0.5*t))*t)+0.02*(random(0)-0.5)|0.2*sin(2*PI*220*t):s=44100:d=3600\" "
            "-c:a libmp3lame -b:a 128k '" + mp3.string() + "'";
        if (std::system(make.c_str()) != 0) {
            std::fprintf(stderr, "could not make the test MP3 with ffmpeg\n");
            return 1;
        }
    }
    std::vector<double> ours;
    std::vector<double> theirs;
    for (int round = 0; round < kRounds; ++round) {
        // Alternate which side goes first, so a warm cache favours neither.
        for (int side = 0; side < 2; ++side) {
            const bool ours_now = (round + side) % 2 == 0;
            auto t = ours_now ? run_ours(mp3, dir / "ours.m4a") : run_ffmpeg(mp3, dir / "ffmpeg.m4a");
            if (!t) {
                std::fprintf(stderr, "%s failed\n", ours_now ? "import" : "ffmpeg");
                return 1;
            }
            (ours_now ? ours : theirs).push_back(*t);
        }
    }
    const double a = median(ours);
    const double b = median(theirs);
    std::printf("one-hour MP3 to mono AAC M4A, median of %d runs each (load average %.2f)\n", kRounds,
                bench::load_average());
    std::printf("  import::transcode   %8.2f s  (%zu bytes)\n", a,
                static_cast<std::size_t>(fs::file_size(dir / "ours.m4a")));
    std::printf("  ffmpeg -threads 1   %8.2f s  (%zu bytes)\n", b,
                static_cast<std::size_t>(fs::file_size(dir / "ffmpeg.m4a")));
    std::printf("  ratio ours/ffmpeg   %8.2f  (below 1 is faster)\n", a / b);
    return 0;
}
