// Model download throughput: a 1 GiB file from a loopback server through
// ModelStore::download (receiving, hashing, writing and the fsync before the
// rename) against `curl -o` fetching the same file from the same server
// followed by `sync` of that file, both onto the real disk. Medians of paired
// runs, the order swapped every round. Prints the figures; fails nothing.
// Leaves out: ours also checks the digest and renames; curl's time includes
// its process start and that of sync. Processor time on each side counts
// this process (the loopback server's thread serves both sides) and the
// children waited for, curl and sync among them.
//
//   net_bench [folder, default the temp folder] [rounds, default 5]
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pipeline/models/http_download_source.h"
#include "pipeline/models/model_store.h"
#include "pipeline/models/sha256.h"
#include "paired_runs.h"
#include "support/http_test_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tolvarin;

constexpr std::uint64_t kSize = 1ULL << 30;
constexpr double kTarget = 0.95;  // ours at least this share of curl's speed

std::string noise_pattern() {
    // Not a power of two, so pieces never line up with the pattern.
    std::string pattern(4093, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : pattern) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return pattern;
}

std::string digest_of_pattern(const std::string& pattern, std::uint64_t size) {
    const std::string block = test::pattern_body(pattern, (1 << 20) + pattern.size());
    whisper_model::Sha256 digest;
    for (std::uint64_t at = 0; at < size;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(1 << 20, size - at));
        digest.update(std::span<const char>(block.data() + at % pattern.size(), n));
        at += n;
    }
    return digest.hex_digest();
}

// Runs a command and waits for it; false when it could not run or failed.
bool run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The cost of `curl -s -f -o file url` and then `sync file`, or nothing
// when either cannot run.
std::optional<bench::Cost> curl_and_sync(const std::string& url, const fs::path& out) {
    const bench::CostMeter meter;
    if (!run({"curl", "-s", "-f", "-o", out.string(), url})) return std::nullopt;
    if (!run({"sync", out.string()})) return std::nullopt;
    const bench::Cost took = meter.elapsed();
    std::error_code ec;
    if (fs::file_size(out, ec) != kSize) return std::nullopt;
    return took;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const fs::path work = base / ("tolvarin-net-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);

    const std::string pattern = noise_pattern();
    test::TestResponse file;
    file.generated_size = kSize;
    file.pattern = pattern;
    test::HttpTestServer server(file);
    const std::string url = server.url("/models/ggml-bench.bin");
    std::printf("1 GiB from %s into %s\n", url.c_str(), work.c_str());
    const std::string digest = digest_of_pattern(pattern, kSize);

    auto network = std::make_shared<proxy::Network>([] { return proxy::SystemProxy{}; });
    network->configure(proxy::ProxyConfig{"", "", "", std::nullopt, proxy::ProxyMode::None});
    whisper_model::DownloadOptions options;
    options.plain_http_for_tests = true;
    whisper_model::HttpDownloadSource source(network, options);
    whisper_model::ModelSpec spec{url, digest, "ggml-bench.bin", kSize};

    bool store_failed = false;
    auto paired = bench::run_paired_cost(
        rounds,
        [&]() -> std::optional<bench::Cost> {
            const fs::path store_dir = work / "store";
            fs::remove_all(store_dir);
            whisper_model::ModelStore store(store_dir, {spec});
            const bench::CostMeter meter;
            auto result = store.download(source, [](const whisper_model::WhisperDownloadEvent&) {});
            const bench::Cost took = meter.elapsed();
            fs::remove_all(store_dir);
            if (!result) {
                std::printf("ModelStore::download failed: %s\n", result.error().display().c_str());
                store_failed = true;
                return std::nullopt;
            }
            return took;
        },
        [&]() -> std::optional<bench::Cost> {
            auto took = curl_and_sync(url, work / "curl.bin");
            fs::remove(work / "curl.bin");
            return took;
        });
    fs::remove_all(work);
    if (!paired) {
        if (store_failed) return 1;
        std::printf("the curl or sync command-line tool is missing or failed\n");
        return 0;
    }
    const double mib = static_cast<double>(kSize) / (1024.0 * 1024.0);
    bench::print_paired("1 GiB download to disk, synced", *paired, "curl+sync");
    const double speed = paired->theirs.wall / paired->ours.wall;
    std::printf("ModelStore::download %.1f MiB/s, curl -o + sync %.1f MiB/s: %.2fx of curl's speed "
                "(target >= %.2f: %s)\n",
                mib / paired->ours.wall, mib / paired->theirs.wall, speed, kTarget, speed >= kTarget ? "met" : "MISSED");
    return 0;
}
