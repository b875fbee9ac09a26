// The local model downloads through the command surface, as the settings
// window runs them: the driver offers model files that an HTTPS server on
// loopback publishes, and the real download source fetches them through the
// real certificate check, while the events report the progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "driver/driver_process.h"
#include "library/import/made_audio.h"
#include "pipeline/models/sha256.h"
#include "support/https_test_server.h"
#include "support/temp_dir.h"
#include "support/sha256_of.h"

namespace tolvarin::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHost = "models.test";
// A slow line, so that a download lasts a few seconds and sends many
// progress events: 32 KiB every 25 ms.
constexpr std::uint64_t kPieceBytes = 32 * 1024;
constexpr auto kPiecePause = std::chrono::milliseconds(25);

std::string generated(char seed, std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(seed + (i * 31 + i / 4099) % 251);
    return out;
}


// One model file: what the driver is told to expect and what the server
// sends for it.
struct Published {
    std::string name;
    std::string body;     // what the server sends
    std::string pinned;   // the digest the driver is given
    int status = 200;
    std::optional<std::uint64_t> drop_after;
    std::uint64_t size() const { return body.size(); }
};

Published sound(std::string name, char seed, std::size_t size) {
    std::string body = generated(seed, size);
    std::string digest = sha256_of(body);
    return Published{std::move(name), std::move(body), std::move(digest)};
}

// Serves each file under /models/ for kHost, slowly.
class ModelHost {
public:
    explicit ModelHost(std::vector<Published> files)
        : files_(std::move(files)), server_({kHost}, [this](const CapturedRequest& request) { return serve(request); }) {}

    // The driver's options that offer `whisper` to the transcription store
    // and `writer` to the writing store, reached through this server.
    std::string driver_args(const std::vector<std::string>& whisper, const std::vector<std::string>& writer) const {
        std::string args = "--models-from https://" + std::string(kHost) + "/models --models-ca " +
                           quoted(server_.ca_file());
        for (const std::string& entry : server_.connect_to()) args += " --models-connect-to " + entry;
        for (const std::string& name : whisper) args += " --whisper-model " + spec_of(name);
        for (const std::string& name : writer) args += " --writer-model " + spec_of(name);
        return args;
    }

    const Published& file(const std::string& name) const {
        for (const Published& f : files_) {
            if (f.name == name) return f;
        }
        throw std::out_of_range(name);
    }

    // How often each path was asked for.
    std::size_t asked(const std::string& name) const {
        std::size_t n = 0;
        for (const CapturedRequest& r : server_.requests()) n += r.target == "/models/" + name ? 1 : 0;
        return n;
    }

private:
    std::string spec_of(const std::string& name) const {
        const Published& f = file(name);
        return f.name + ":" + std::to_string(f.size()) + ":" + f.pinned;
    }

    TestResponse serve(const CapturedRequest& request) const {
        for (const Published& f : files_) {
            if (request.header("Host") != kHost || request.target != "/models/" + f.name) continue;
            TestResponse r = TestResponse::text(f.status, f.status == 200 ? f.body : "not here");
            r.piece_bytes = kPieceBytes;
            r.piece_pause = kPiecePause;
            r.drop_after = f.drop_after;
            return r;
        }
        return TestResponse::text(404, "not here");
    }

    std::vector<Published> files_;
    HttpsTestServer server_;
};

std::vector<json::Json> events_named(const std::vector<json::Json>& lines, const std::string& name) {
    std::vector<json::Json> out;
    for (const json::Json& l : lines) {
        if (l.value("event", "") == name) out.push_back(l["payload"]);
    }
    return out;
}

// The file names in a folder, hidden partial files included.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct DownloadCase {
    const char* name;
    const char* download;  // the command
    const char* status;    // its status command
    const char* event;     // the progress event
    const char* other_event;
    fs::path folder;  // inside --config
    std::vector<std::string> whisper;
    std::vector<std::string> writer;
};

// The settings window's road for both stores: the download runs to "ready"
// through rising progress events, a second press while it runs is refused at
// once without disturbing it, the status sees it running, and the files it
// leaves have their pinned digests and count as downloaded in a new run.
TEST(DriverModelDownload, RunsToReadyWithRisingProgressAndRefusesASecondAtOnce) {
    const std::vector<DownloadCase> cases = {
        {"transcription model", "download_whisper_model", "whisper_status", "whisper-download", "writer-download",
         fs::path("data") / "models", {"ggml-test-large.bin", "ggml-test-vad.bin"}, {}},
        {"writing model", "download_writer_model", "writer_status", "writer-download", "whisper-download",
         fs::path("data") / "models" / "writer", {}, {"test-writer.gguf"}},
    };
    const ModelHost host({sound("ggml-test-large.bin", 'a', 3 * 1024 * 1024 + 123),
                          sound("ggml-test-vad.bin", 'v', 300 * 1024 + 7),
                          sound("test-writer.gguf", 'q', 2 * 1024 * 1024 + 55)});
    for (const DownloadCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directories(dir / "Library");
        std::vector<std::string> names = c.whisper;
        names.insert(names.end(), c.writer.begin(), c.writer.end());
        std::uint64_t total = 0;
        for (const std::string& name : names) total += host.file(name).size();
        const std::string args = host.driver_args(c.whisper, c.writer);
        const std::string download = std::string(R"({"cmd":")") + c.download + R"("})";
        const std::string status = std::string(R"({"cmd":")") + c.status + R"("})";

        LiveDriver driver(dir, args);
        const json::Json before = driver.request(status);
        EXPECT_EQ(before["value"], json::Json({{"available", true}, {"state", "missing"}, {"size", total}, {"received", 0}}))
            << before.dump();
        const int first = driver.send(download);
        const std::string event = c.event;
        const json::Json started = driver.wait_for(
            [&](const json::Json& l) {
                return l.value("event", "") == event && l["payload"].value("received", std::uint64_t{0}) > 0;
            },
            "the first bytes");
        ASSERT_FALSE(started.is_null());
        const json::Json second = driver.request(download);
        const json::Json during = driver.request(status);
        const json::Json done = driver.answer(first);
        EXPECT_EQ(driver.close(), 0);

        ASSERT_FALSE(second.value("ok", true)) << second.dump();
        EXPECT_EQ(second["error"], json::Json({{"code", "model_download_busy"}, {"message", "The model is already downloading"}}));
        EXPECT_EQ(during["value"]["state"], json::Json("downloading")) << during.dump();
        const std::uint64_t live = during["value"].value("received", std::uint64_t{0});
        EXPECT_GT(live, 0u);
        EXPECT_LT(live, total);
        ASSERT_TRUE(done.value("ok", false)) << done.dump();
        EXPECT_EQ(done["value"], json::Json({{"available", true}, {"state", "ready"}, {"size", total}, {"received", total}}));

        // Every event of this store: downloading with rising counts, then one
        // "ready" with the full size; none of the other store, none failed.
        const std::vector<json::Json> lines = driver.lines();
        const std::vector<json::Json> events = events_named(lines, c.event);
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events.back(), json::Json({{"state", "ready"}, {"received", total}, {"total", total},
                                             {"errorCode", nullptr}, {"errorMessage", nullptr}}));
        std::uint64_t last = 0;
        std::size_t in_between = 0;
        for (std::size_t i = 0; i + 1 < events.size(); ++i) {
            const json::Json& e = events[i];
            EXPECT_EQ(e["state"], json::Json("downloading")) << e.dump();
            EXPECT_EQ(e["total"], total);
            EXPECT_TRUE(e["errorCode"].is_null() && e["errorMessage"].is_null()) << e.dump();
            const auto received = e["received"].get<std::uint64_t>();
            EXPECT_GE(received, last) << "progress went back at event " << i;
            last = received;
            in_between += received > 0 && received < total ? 1 : 0;
        }
        EXPECT_GE(in_between, 10u) << "a slow download of a few MiB reports many steps";
        EXPECT_TRUE(events_named(lines, c.other_event).empty());

        // The files under their names with their pinned digests, no partial
        // file left, each fetched once: the refused press fetched nothing.
        const fs::path folder = dir / "config" / c.folder;
        std::vector<std::string> expected = names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names_in(folder), expected);
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            EXPECT_EQ(sha256_of(read_file(folder / name)), host.file(name).pinned);
            EXPECT_EQ(host.asked(name), 1u);
        }

        // A new run reads the store from the disk: downloaded.
        const auto after = answer_lines(drive(dir, {status}, args));
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0]["value"], done["value"]) << after[0].dump();
    }
}

// A download whose second file fails ends in one "failed" event with the
// core's code and message and the bytes counted so far, answers the same
// error, keeps the first file and leaves nothing of the second.
TEST(DriverModelDownload, AFailedFileEndsInAFailedEventAndLeavesNothingOfIt) {
    struct Case {
        const char* name;
        Published second;
        const char* code;
        const char* message;
    };
    Published damaged = sound("ggml-test-vad.bin", 'v', 200 * 1024);
    damaged.pinned = sha256_of(generated('w', 200 * 1024));
    Published missing = sound("ggml-test-vad.bin", 'v', 200 * 1024);
    missing.status = 404;
    Published cut = sound("ggml-test-vad.bin", 'v', 200 * 1024);
    cut.drop_after = 100 * 1024;
    const std::vector<Case> cases = {
        {"damaged in transit", damaged, "model_checksum_mismatch",
         "The download was damaged and has been deleted. Try again"},
        {"not published", missing, "model_download_failed", "The model can't be downloaded right now. Try again later"},
        {"connection cut", cut, "model_download_failed",
         "The download stopped. Check your internet connection and try again"},
    };
    const Published first = sound("ggml-test-large.bin", 'a', 600 * 1024 + 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ModelHost host({first, c.second});
        TempDir dir;
        fs::create_directories(dir / "Library");
        const std::string args = host.driver_args({first.name, c.second.name}, {});
        const std::uint64_t total = first.size() + c.second.size();

        const auto lines = drive(dir, {R"({"cmd":"download_whisper_model"})", R"({"cmd":"whisper_status"})"}, args);
        const auto a = answer_lines(lines);
        ASSERT_EQ(a.size(), 2u) << json::Json(lines).dump();
        ASSERT_FALSE(a[0].value("ok", true)) << a[0].dump();
        EXPECT_EQ(a[0]["error"], json::Json({{"code", c.code}, {"message", c.message}}));
        EXPECT_EQ(a[1]["value"]["state"], json::Json("missing")) << a[1].dump();

        const auto events = events_named(lines, "whisper-download");
        ASSERT_FALSE(events.empty());
        const json::Json& failed = events.back();
        EXPECT_EQ(failed["state"], json::Json("failed")) << failed.dump();
        EXPECT_EQ(failed["errorCode"], json::Json(c.code));
        EXPECT_EQ(failed["errorMessage"], json::Json(c.message));
        EXPECT_EQ(failed["total"], total);
        EXPECT_GE(failed["received"].get<std::uint64_t>(), first.size()) << "the first file counts in full";
        for (std::size_t i = 0; i + 1 < events.size(); ++i) EXPECT_EQ(events[i]["state"], json::Json("downloading"));

        const fs::path folder = dir / "config" / "data" / "models";
        EXPECT_EQ(names_in(folder), std::vector<std::string>{first.name});
        EXPECT_EQ(sha256_of(read_file(folder / first.name)), first.pinned);
    }
}

}  // namespace
}  // namespace tolvarin::test
