// Model download throughput: a 1 GiB file from a loopback server through
// ModelStore::download (receiving, hashing and writing) against `curl -o`
// fetching the same file from the same server. Prints both; fails nothing.
//
//   net_bench [folder]   (default: /dev/shm when present, else the temp folder)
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
#include "support/http_test_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tolvarin;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kSize = 1ULL << 30;
constexpr int kRounds = 5;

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

double mib_per_s(std::uint64_t bytes, Clock::duration took) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0) / std::chrono::duration<double>(took).count();
}

// Seconds of one `curl -s -o file url`, or nothing when curl cannot run.
std::optional<Clock::duration> run_curl(const std::string& url, const fs::path& out) {
    std::vector<std::string> args = {"curl", "-s", "-f", "-o", out.string(), url};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return std::nullopt;
    int status = 0;
    waitpid(pid, &status, 0);
    const auto took = Clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    std::error_code ec;
    if (fs::file_size(out, ec) != kSize) return std::nullopt;
    return took;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path base = argc > 1 ? fs::path(argv[1]) : (fs::is_directory("/dev/shm") ? fs::path("/dev/shm")
                                                                                  : fs::temp_directory_path());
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

    double best_curl = 0;
    double best_store = 0;
    bool curl_ran = true;
    for (int round = 1; round <= kRounds; ++round) {
        if (auto took = run_curl(url, work / "curl.bin")) {
            best_curl = std::max(best_curl, mib_per_s(kSize, *took));
            std::printf("round %d  curl -o:               %8.1f MiB/s\n", round, mib_per_s(kSize, *took));
        } else {
            curl_ran = false;
        }
        fs::remove(work / "curl.bin");

        const fs::path store_dir = work / "store";
        fs::remove_all(store_dir);
        whisper_model::ModelStore store(store_dir, {spec});
        const auto start = Clock::now();
        auto result = store.download(source, [](const whisper_model::WhisperDownloadEvent&) {});
        const auto took = Clock::now() - start;
        if (!result) {
            std::printf("ModelStore::download failed: %s\n", result.error().display().c_str());
            fs::remove_all(work);
            return 1;
        }
        best_store = std::max(best_store, mib_per_s(kSize, took));
        std::printf("round %d  ModelStore::download: %8.1f MiB/s\n", round, mib_per_s(kSize, took));
        fs::remove_all(store_dir);
    }
    fs::remove_all(work);

    if (!curl_ran) {
        std::printf("the curl command-line tool is missing or failed; only ModelStore::download was measured\n");
        std::printf("best ModelStore::download: %.1f MiB/s\n", best_store);
        return 0;
    }
    std::printf("best curl -o: %.1f MiB/s, best ModelStore::download: %.1f MiB/s, ratio %.0f %%\n", best_curl,
                best_store, 100.0 * best_store / best_curl);
    return 0;
}
