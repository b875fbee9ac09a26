// Writing a ZIP share package of a long recording (summary, transcript, 20
// screenshots of 400 KiB, 40 MiB of audio; every file of random bytes, as
// PNG and AAC data hardly compress) with write_package, against the zip
// command-line tool at the same Deflate level 6 over the same entries laid
// out as the package folder: the documents as the package holds them, its
// HTML page, the screenshots and the audio. Ours renders that page in the
// Markdown renderer process it starts for each document, which is its work;
// the zip side is given the page made once beforehand, so it compresses the
// same bytes without rendering them. Ours syncs the package before it takes
// its name, so the zip side is synced too (fsync of its output, timed with
// it). Processor time counts this process and every child it waited for
// meanwhile: on our side the renderer processes, on the zip side the shell
// and zip. The zip figures include its process start, ours the renderers'.
// Also the self-contained page of the same share (20 screenshots embedded as
// Base64), built in memory, its renderers counted. Rounds alternate which
// side runs first; the figures are medians. Fails nothing.
//
//   share_bench [folder]   (default: the temp folder)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "child_run.h"
#include "core/pipeline_state/pipeline_state.h"
#include "cost.h"
#include "library/share/package_writer.h"
#include "library/share/renderer_process.h"
#include "library/share/share_contents.h"
#include "paired_runs.h"
#include "recording/screenshots/screenshot_list.h"

namespace {

namespace fs = std::filesystem;
using namespace tolvarin;

constexpr int kRounds = 7;
constexpr int kShots = 20;
constexpr std::size_t kShotBytes = 400 * 1024;
constexpr std::size_t kAudioBytes = 40 * 1024 * 1024;
constexpr const char* kProject = "Bench";
constexpr const char* kFolder = "20261115-1951";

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

// The recording folder, and its screenshots and audio laid out as the
// package folder for the zip tool (mirror_texts adds the texts).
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

// The package folder's documents and page as our package holds them, for
// the zip side: the same bytes under the same names.
void mirror_texts(const share::Contents& contents, const fs::path& mirror) {
    for (const auto& [name, markdown] : contents.documents) write(mirror / name, markdown);
    write(mirror / contents.page_name(), contents.zip_page());
}

std::optional<bench::Cost> run_ours(const share::Contents& contents, const fs::path& out, std::uint64_t& bytes) {
    const bench::CostMeter meter;
    auto written = share::write_package(contents, ShareFormat::Zip, "pkg", out, share::Placement::Replace);
    const bench::Cost cost = meter.elapsed();
    if (!written) {
        std::printf("write_package failed: %s\n", written.error().message().c_str());
        return std::nullopt;
    }
    bytes = written->bytes;
    return cost;
}

std::optional<bench::Cost> run_zip(const fs::path& base, const fs::path& out) {
    fs::remove(out);
    const bench::CostMeter meter;
    // -X: no extra attributes, as ours writes none; -6: our level.
    auto run = bench::run_child({"sh", "-c", "cd '" + base.string() + "' && exec zip -q -X -6 -r '" + out.string() +
                                                 "' pkg"});
    if (!run || run->exit_code != 0) return std::nullopt;
    // fsync, as ours syncs its package.
    const int fd = ::open(out.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced) return std::nullopt;
    return meter.elapsed();
}

// A folder that goes with the object.
struct Scratch {
    fs::path path;
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const Scratch scratch{(argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path()) /
                          ("tolvarin-share-bench-" + std::to_string(::getpid()))};
    const fs::path& base = scratch.path;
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

    if (!share::find_renderer()) {
        std::printf("the Markdown renderer is not beside this program: build the share_bench target\n");
        return 1;
    }
    mirror_texts(*contents, mirror_base / "pkg");

    std::uint64_t ours_bytes = 0;
    bool ours_failed = false;
    const std::optional<bench::PairedCost> paired = bench::run_paired_cost(
        kRounds,
        [&] {
            auto cost = run_ours(*contents, base / "ours.zip", ours_bytes);
            ours_failed = !cost;
            return cost;
        },
        [&] { return run_zip(mirror_base, base / "theirs.zip"); });
    std::vector<double> page_wall, page_cpu;
    for (int round = 0; round < kRounds; ++round) {
        const bench::CostMeter meter;
        (void)contents->standalone_page();
        const bench::Cost cost = meter.elapsed();
        page_wall.push_back(cost.wall);
        page_cpu.push_back(cost.cpu);
    }

    std::printf("ZIP package of %d screenshots of %zu KiB and %zu MiB of audio, %d rounds alternating which side "
                "runs first\n",
                kShots, kShotBytes / 1024, kAudioBytes >> 20, kRounds);
    std::printf("%-40s %12s %12s\n", "", "wall ms", "CPU ms");
    if (paired) {
        std::printf("%-40s %12.1f %12.1f   (%.1f MiB written; CPU with the renderer processes)\n",
                    "write_package, zip", paired->ours.wall * 1e3, paired->ours.cpu * 1e3,
                    static_cast<double>(ours_bytes) / (1 << 20));
        std::printf("%-40s %12.1f %12.1f   (%.1f MiB written; CPU with the shell)\n", "zip -6 -r, then fsync",
                    paired->theirs.wall * 1e3, paired->theirs.cpu * 1e3,
                    static_cast<double>(fs::file_size(base / "theirs.zip")) / (1 << 20));
        std::printf("ours / zip: %.2fx wall, %.2fx CPU\n", paired->ratio(), paired->cpu_ratio());
    } else if (!ours_failed) {
        std::printf("zip not found or failed: install zip for the comparison\n");
    }
    std::printf("%-40s %12.1f %12.1f   (in memory, files read from the page cache; CPU with the renderer "
                "processes)\n",
                "standalone page, 20 shots embedded", bench::median(page_wall) * 1e3, bench::median(page_cpu) * 1e3);
    return ours_failed ? 1 : 0;
}
