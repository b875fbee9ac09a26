/*
 * Runs AppCore's two model downloads, for transcription and for writing, against a loopback HTTP
 * server. A test picks what the server publishes and which stores and engines the fake services
 * hold, then creates the core. The download call blocks until it has an answer, while its progress
 * events collect in the fake sink, and the tests compare the two. Stores and engines are set
 * before the core is created, because the core takes its services from fake.deps() at that point.
 */
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_core.h"
#include "fakes/fake_deps.h"
#include "pipeline/models/http_download_source.h"
#include "pipeline/models/sha256.h"
#include "support/http_test_server.h"
#include "support/temp_dir.h"
#include "support/sha256_of.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;
using test::CapturedRequest;
using test::HttpTestServer;
using test::TestResponse;
using whisper_model::DownloadState;
using whisper_model::ModelSpec;
using whisper_model::ModelState;
using whisper_model::ModelStore;
using whisper_model::WhisperDownloadEvent;
using whisper_model::WhisperStatus;

using test::sha256_of;

// A pattern that depends on the seed, so files with different seeds differ from the first byte on.
// The offset is i * 7 % 251: with seed 'm', byte 1 is 'm' + 7 = 't', and the pattern repeats every
// 251 bytes.
std::string content_of(char seed, std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(seed + i * 7 % 251);
    return out;
}

// Used on both sides: specs_for takes the expected size and hash from it, and serve sends its
// content.
struct Published {
    std::string name;
    std::string content;
};

// The core over fake services, with model stores whose files a loopback
// server publishes under /models/<name> and a real HTTP download source.
class ModelDownloadsTest : public ::testing::Test {
protected:
    // Runs after all the members are initialized, so `root` already has its path here.
    ModelDownloadsTest() { fs::create_directories(root); }

    // Size and hash come from the real content, so a file served unchanged matches its spec.
    std::vector<ModelSpec> specs_for(const std::vector<Published>& files) const {
        std::vector<ModelSpec> specs;
        for (const Published& file : files) {
            specs.push_back(ModelSpec::hosted(server.url("/models"), file.name, sha256_of(file.content),
                                              file.content.size()));
        }
        return specs;
    }

    // A store in `folder` of the data folder holding `files`.
    std::shared_ptr<ModelStore> store_of(const std::string& folder, const std::vector<Published>& files) {
        // Takes its own list and does not look at `published`. A store can therefore expect a file
        // that the server does not have, which the failure test uses.
        return std::make_shared<ModelStore>(temp.path() / "data" / folder, specs_for(files));
    }

    std::shared_ptr<AppCore> make_core() {
        whisper_model::DownloadOptions options;
        options.plain_http_for_tests = true;
        Deps deps = fake.deps();
        // Replaces the fake's download source with the real HTTP one; the other services stay as
        // the fake gives them.
        deps.download_source = std::make_shared<whisper_model::HttpDownloadSource>(fake.network, options);
        return AppCore::create(test::memory_settings(root), std::move(deps));
    }

    // Answers the server's requests. It reads `published` and `gated_name` without a lock, so a
    // test sets both before it starts a download.
    TestResponse serve(const CapturedRequest& request) {
        if (request.target == "/models/" + gated_name) {
            // A promise can be set only once, so the gated file may be requested only once in a
            // test; a second request would throw here.
            requested.set_value();
            release.wait();
        }
        for (const Published& file : published) {
            if (request.target == "/models/" + file.name) return TestResponse::text(200, file.content);
        }
        return TestResponse::text(404, "not here");
    }

    const std::vector<Published> whisper_files{{"ggml-main.bin", content_of('m', 600'000)},
                                               {"ggml-vad.bin", content_of('v', 5'000)}};
    const std::vector<Published> writer_files{{"writer.gguf", content_of('w', 300'000)}};
    // The sum of both files, 600,000 + 5,000: progress and status are counted over the whole set
    // and not per file.
    static constexpr std::uint64_t kWhisperTotal = 605'000;
    static constexpr std::uint64_t kWriterTotal = 300'000;

    // What the server publishes, and the one file it holds back until
    // `release` is set.
    std::vector<Published> published;
    std::string gated_name;
    std::promise<void> requested;
    std::promise<void> release_gate;
    // Takes the future from `release_gate`, so it must be declared after it.
    std::shared_future<void> release = release_gate.get_future().share();

    test::TempDir temp;
    fs::path root = temp.path() / "Library";
    test::FakeDeps fake{temp.path() / "data"};
    // Declared last, so it is built after the members that serve reads through `this` and
    // destroyed before them.
    HttpTestServer server{[this](const CapturedRequest& r) { return serve(r); }};
};

TEST_F(ModelDownloadsTest, MissingEngineFailsWithoutEventOrRequest) {
    struct Case {
        const char* name;
        bool whisper_available;
        bool writer_engine;
        bool whisper;  // which operation
        AppError::Kind expected;
    };
    const Case cases[] = {
        {"transcription not built in", false, true, true, AppError::Kind::WhisperUnavailable},
        {"writing engine not found", true, false, false, AppError::Kind::WriterUnavailable},
    };
    // Shared by both cases, so the count checked after the loop covers them together.
    auto offline = std::make_shared<test::OfflineDownloadSource>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.whisper_available = c.whisper_available;
        fake.writer_engine = c.writer_engine ? std::optional<fs::path>("/usr/bin/true") : std::nullopt;
        fake.download_source = offline;
        // Uses fake.deps() directly, since make_core would put the HTTP source in place of the
        // offline one.
        auto core = AppCore::create(test::memory_settings(root), fake.deps());
        auto answer = c.whisper ? core->download_whisper_model() : core->download_writer_model();
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().kind(), c.expected);
    }
    EXPECT_EQ(offline->requests(), 0);
    EXPECT_TRUE(fake.sink->calls().empty());
}

TEST_F(ModelDownloadsTest, WhisperDownloadForwardsProgressAndAnswersReady) {
    published = whisper_files;
    fake.whisper_models = store_of("models", whisper_files);
    auto core = make_core();

    auto answer = core->download_whisper_model();
    ASSERT_TRUE(answer) << answer.error().display();
    EXPECT_EQ(*answer, (WhisperStatus{true, ModelState::Ready, kWhisperTotal, kWhisperTotal}));

    const auto events = fake.sink->whisper_downloads();
    // Only the first and last events are fixed. How many progress events come in between is left
    // open.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front(), (WhisperDownloadEvent{DownloadState::Downloading, 0, kWhisperTotal, {}, {}}));
    EXPECT_EQ(events.back(), (WhisperDownloadEvent{DownloadState::Ready, kWhisperTotal, kWhisperTotal, {}, {}}));
    EXPECT_TRUE(fake.sink->writer_downloads().empty());
    // Checks the second file byte for byte, so finishing the first one alone would not pass.
    EXPECT_EQ(test::read_file(fake.whisper_models->dir() / "ggml-vad.bin"), whisper_files[1].content);
}

TEST_F(ModelDownloadsTest, StoreAlreadyCompleteAnswersReadyAfterOneEvent) {
    published = writer_files;
    fake.writer_models = store_of("writer", writer_files);
    fake.writer_engine = "/usr/bin/true";
    // Completes the store before the core exists. The answer then comes from what is on disk, with
    // a single Ready event, no Downloading event and no request to the server.
    test::make_models_ready(*fake.writer_models);
    auto core = make_core();

    auto answer = core->download_writer_model();
    ASSERT_TRUE(answer) << answer.error().display();
    EXPECT_EQ(*answer, (WhisperStatus{true, ModelState::Ready, kWriterTotal, kWriterTotal}));
    EXPECT_EQ(fake.sink->writer_downloads(),
              (std::vector{WhisperDownloadEvent{DownloadState::Ready, kWriterTotal, kWriterTotal, {}, {}}}));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ModelDownloadsTest, FailureOnSecondFileReportsTheFirstFileAsReceived) {
    // The voice-activity file is not published: the server answers 404.
    published = {whisper_files[0]};
    fake.whisper_models = store_of("models", whisper_files);
    auto core = make_core();

    auto answer = core->download_whisper_model();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind(), AppError::Kind::ModelDownload);

    const auto events = fake.sink->whisper_downloads();
    ASSERT_FALSE(events.empty());
    // 600,000 is the full size of the first file; the refused second file adds nothing. Code and
    // message must equal those of the returned error, so the event and the answer tell the same
    // story.
    EXPECT_EQ(events.back(), (WhisperDownloadEvent{DownloadState::Failed, 600'000, kWhisperTotal,
                                                   std::string(answer.error().code()), answer.error().message()}));
    // The user-facing advice, not the short failure word.
    EXPECT_EQ(events.back().error_code, "model_download_failed");
    EXPECT_EQ(events.back().error_message, "The model can't be downloaded right now. Try again later");
    // The status afterwards: the first file stays, the set is incomplete.
    EXPECT_EQ(fake.whisper_models->status(true), (WhisperStatus{true, ModelState::Missing, kWhisperTotal, 0}));
    // The finished file is kept although the status above counts 0 bytes for the incomplete set,
    // while the last event counted 600,000.
    EXPECT_TRUE(fs::exists(fake.whisper_models->dir() / "ggml-main.bin"));
}

TEST_F(ModelDownloadsTest, SecondDownloadWhileOneRunsIsBusyAndTheFirstEndsReady) {
    published = writer_files;
    gated_name = "writer.gguf";
    fake.writer_models = store_of("writer", writer_files);
    fake.writer_engine = "/usr/bin/true";
    published.insert(published.end(), whisper_files.begin(), whisper_files.end());
    fake.whisper_models = store_of("models", whisper_files);
    auto core = make_core();

    // Needs a thread of its own, because the call blocks until the gate opens. A deferred launch
    // would not start before first.get(), and the wait below would hang.
    auto first = std::async(std::launch::async, [&] { return core->download_writer_model(); });
    // Once the server has the request, the first download is certainly under way, so the next call
    // cannot win the race.
    requested.get_future().wait();

    auto second = core->download_writer_model();
    // The other store is independent and downloads meanwhile.
    auto other = core->download_whisper_model();
    // Opened before the first ASSERT: a failing ASSERT returns from the test, and the future from
    // std::async then waits in its destructor for a download that could not end with the gate
    // shut.
    release_gate.set_value();

    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind(), AppError::Kind::ModelDownloadBusy);
    EXPECT_EQ(second.error().code(), "model_download_busy");
    ASSERT_TRUE(other) << other.error().display();
    EXPECT_EQ(other->state, ModelState::Ready);

    auto answer = first.get();
    ASSERT_TRUE(answer) << answer.error().display();
    EXPECT_EQ(*answer, (WhisperStatus{true, ModelState::Ready, kWriterTotal, kWriterTotal}));
    const auto events = fake.sink->writer_downloads();
    ASSERT_FALSE(events.empty());
    // The refused second call must not show up as a failure among the events of the download that
    // is still running.
    for (const WhisperDownloadEvent& e : events) EXPECT_NE(e.state, DownloadState::Failed);
    EXPECT_EQ(events.back(), (WhisperDownloadEvent{DownloadState::Ready, kWriterTotal, kWriterTotal, {}, {}}));
}

}  // namespace
}  // namespace tolvarin
