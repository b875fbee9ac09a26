// Writing a ZIP share package of a long recording (summary, transcript, 20
// screenshots of 400 KiB, 40 MiB of audio; every file of random bytes, as
// PNG and AAC data hardly compress) with write_package, against the zip
// command-line tool at the same Deflate level 6 over the same files laid out
// as the package folder. Ours syncs the package before it takes its name, so
// the zip side is synced too (fsync of its output, timed with it). The zip
// figures include its process start. Also the self-contained page of the same
// share (20 screenshots embedded as Base64), built in memory. Wall and CPU
// times are medians of alternating rounds. Fails nothing.
//
//   share_bench [folder]   (default: the temp folder)
#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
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
#include "library/share/package_writer.h"
#include "library/share/share_contents.h"
#include "recording/screenshots/screenshot_list.h"

namespace {

namespace fs = std::filesystem;
using namespace tolvarin;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 7;
constexpr int kShots = 20;
constexpr std::size_t kShotBytes = 400 * 1024;
constexpr std::size_t kAudioBytes = 40 * 1024 * 1024;
constexpr const char* kProject = "Bench";
constexpr const char* kFolder = "20261115-1951";

struct Timing {
    double wall = 0;  // ms
    double cpu = 0;   // ms
};

std::string random_bytes(std::size_t n, std::mt19937_64& rng) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        const std::uint64_t v = rng();
        std::memcpy(s.data() + i, &v, 8);
    }
    return s;
}

void write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string transcript_text() {
    std::string t = "# Transcript\n\n";
    for (int i = 0; i < 3000; ++i) {
        t += "we talked about the release plan and the next steps for the team ";
        if (i % 150 == 0) t += "\n\nshot-" + std::to_string(i / 150) + "m00s.png\n\n";
    }
    return t;
}

// The recording folder, and the same files laid out as the package folder
// for the zip tool.
void generate(const fs::path& dir, const fs::path& mirror) {
    std::mt19937_64 rng(42);
    fs::create_directories(dir);
    fs::create_directories(mirror);
    PipelineState state;
    state.stage = PipelineStage::Done;
    state.updated_at = "2026-11-15T20:00:00";
    (void)pipeline_state::write_state(dir, state);
    const std::string summary = "# Release plan\n\n- ship it\n- tell everyone\n";
    const std::string transcript = transcript_text();
    write(dir / "summary.md", summary);
    write(dir / "transcript.md", transcript);
    write(mirror / "summary.md", summary);
    write(mirror / "transcript.md", transcript);
    for (int i = 0; i < kShots; ++i) {
        const std::string name = "shot-" + std::to_string(i) + "m00s.png";
        const std::string bytes = random_bytes(kShotBytes, rng);
        write(dir / name, bytes);
        write(mirror / name, bytes);
        (void)screenshots::append(dir, screenshots::Shot{name, static_cast<std::uint64_t>(i) * 60'000});
    }
    const std::string audio = random_bytes(kAudioBytes, rng);
    write(dir / "audio.m4a", audio);
    write(mirror / "audio.m4a", audio);
}

double cpu_ms() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

template <typename F>
Timing timed(F&& work) {
    const double cpu_before = cpu_ms();
    const auto start = Clock::now();
    work();
    return Timing{std::chrono::duration<double, std::milli>(Clock::now() - start).count(), cpu_ms() - cpu_before};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::optional<Timing> run_zip(const fs::path& base, const fs::path& out) {
    fs::remove(out);
    const auto start = Clock::now();
    // -X: no extra attributes, as ours writes none; -6: our level.
    auto run = bench::run_child({"sh", "-c", "cd '" + base.string() + "' && zip -q -X -6 -r '" + out.string() +
                                                 "' pkg"});
    if (!run || run->exit_code != 0) return std::nullopt;
    const int fd = ::open(out.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return Timing{std::chrono::duration<double, std::milli>(Clock::now() - start).count(), run->cpu * 1e3};
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path base = (argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path()) /
                          ("tolvarin-share-bench-" + std::to_string(::getpid()));
    const fs::path root = base / "Library";
    const fs::path mirror_base = base / "mirror";
    generate(root / kProject / kFolder, mirror_base / "pkg");

    auto recording = share::Recording::open(root, kProject, kFolder);
    if (!recording) {
        std::printf("could not open the generated recording: %s\n", recording.error().message().c_str());
        return 0;
    }
    const share::ShareOptions options{kProject, kFolder, ShareFormat::Zip, true, true, true, std::nullopt};
    auto contents = share::Contents::collect(*recording, options);
    if (!contents) return 0;

    std::vector<double> ours_wall, ours_cpu, zip_wall, zip_cpu, page_wall;
    bool have_zip = true;
    std::uint64_t ours_bytes = 0;
    for (int round = 0; round < kRounds; ++round) {
        const Timing ours = timed([&] {
            auto w = share::write_package(*contents, ShareFormat::Zip, "pkg", base / "ours.zip",
                                          share::Placement::Replace);
            if (w) ours_bytes = w->bytes;
        });
        ours_wall.push_back(ours.wall);
        ours_cpu.push_back(ours.cpu);
        const std::optional<Timing> zip = run_zip(mirror_base, base / "theirs.zip");
        have_zip = have_zip && zip;
        if (have_zip) {
            zip_wall.push_back(zip->wall);
            zip_cpu.push_back(zip->cpu);
        }
        page_wall.push_back(timed([&] { (void)contents->standalone_page(); }).wall);
    }

    std::printf("ZIP package of %d screenshots of %zu KiB and %zu MiB of audio, %d rounds\n", kShots,
                kShotBytes / 1024, kAudioBytes >> 20, kRounds);
    std::printf("%-40s %12s %12s\n", "", "wall ms", "CPU ms");
    std::printf("%-40s %12.1f %12.1f   (%.1f MiB written)\n", "write_package, zip", median(ours_wall),
                median(ours_cpu), static_cast<double>(ours_bytes) / (1 << 20));
    if (have_zip) {
        std::printf("%-40s %12.1f %12.1f\n", "zip -6 -r, then fsync", median(zip_wall), median(zip_cpu));
        std::printf("ours / zip: %.2fx wall, %.2fx CPU\n", median(ours_wall) / median(zip_wall),
                    median(ours_cpu) / median(zip_cpu));
    } else {
        std::printf("zip not found or failed: install zip for the comparison\n");
    }
    std::printf("%-40s %12.1f   (in memory, files read from the page cache)\n", "standalone page, 20 shots embedded",
                median(page_wall));
    std::error_code ec;
    fs::remove_all(base, ec);
    return 0;
}
