#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "ipc/commands/dispatch_fixture.h"
#include "pipeline/models/http_download_source.h"
#include "pipeline/models/sha256.h"
#include "support/http_test_server.h"

namespace tolvarin::test {
namespace {

namespace fs = std::filesystem;
using whisper_model::DownloadState;
using whisper_model::ModelSpec;
using whisper_model::ModelStore;
using whisper_model::WhisperDownloadEvent;

struct Published {
    std::string name;
    std::string content;
};

// The model stores' files published by a loopback server under /models/<name>
// and fetched by the real download source. One file can be held back until
// the test releases it, so a download can be caught while it runs.
struct ModelCommands : DispatchFixture {
    // The core over the fakes as the test set them, with the real source.
    ipc::CommandDispatcher& start() {
        whisper_model::DownloadOptions options;
        options.plain_http_for_tests = true;
        Deps deps = fake.deps();
        deps.download_source = std::make_shared<whisper_model::HttpDownloadSource>(fake.network, options);
        fs::create_directories(root());
        core = AppCore::create(memory_settings(root()), std::move(deps));
        return d();
    }

    std::shared_ptr<ModelStore> store_of(const std::string& folder, const std::vector<Published>& files) {
        std::vector<ModelSpec> specs;
        for (const Published& file : files) {
            whisper_model::Sha256 digest;
            digest.update(file.content);
            specs.push_back(ModelSpec::hosted(server.url("/models"), file.name, digest.hex_digest(), file.content.size()));
        }
        return std::make_shared<ModelStore>(dir / "data" / folder, std::move(specs));
    }

    TestResponse serve(const CapturedRequest& request) {
        if (request.target == "/models/" + gated) {
            requested.set_value();
            released.wait();
        }
        for (const Published& file : published) {
            if (request.target == "/models/" + file.name) return TestResponse::text(200, file.content);
        }
        return TestResponse::text(404, "not here");
    }

    const std::vector<Published> whisper_files{{"ggml-main.bin", std::string(200'000, 'm')},
                                               {"ggml-vad.bin", std::string(3'000, 'v')}};
    const std::vector<Published> writer_files{{"writer.gguf", std::string(150'000, 'w')}};

    std::vector<Published> published;
    std::string gated;
    std::promise<void> requested;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    HttpTestServer server{[this](const CapturedRequest& r) { return serve(r); }};
};

TEST_F(ModelCommands, WriterDownloadShowsDownloadingRefusesASecondAndEndsReady) {
    published = writer_files;
    gated = "writer.gguf";
    fake.writer_models = store_of("writer", writer_files);
    fake.writer_engine = "/usr/bin/true";
    const std::string size = "150000";

    EXPECT_EQ(call(start(), "writer_status").answer.json,
              R"({"available":true,"state":"missing","size":)" + size + R"(,"received":0})");

    bool handled = false;
    auto first = call_async(d(), "download_writer_model", "{}", &handled);
    ASSERT_TRUE(handled);
    requested.get_future().wait();

    Called during = call(d(), "writer_status");
    EXPECT_EQ(during.body()["state"], "downloading") << during.answer.json;
    Called second = call(d(), "download_writer_model");
    EXPECT_EQ(second.answer, ipc::error_answer(AppError(AppError::Kind::ModelDownloadBusy)));
    EXPECT_EQ(second.body()["message"], "The model is already downloading");
    release.set_value();

    ASSERT_EQ(first.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(first.get().json, R"({"available":true,"state":"ready","size":)" + size + R"(,"received":)" + size + "}");
    const auto events = fake.sink->writer_downloads();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().state, DownloadState::Downloading);
    // The refused second download said nothing: no failure among the events.
    for (const WhisperDownloadEvent& e : events) EXPECT_NE(e.state, DownloadState::Failed);
    EXPECT_EQ(events.back(), (WhisperDownloadEvent{DownloadState::Ready, 150'000, 150'000, {}, {}}));
    EXPECT_TRUE(fake.sink->whisper_downloads().empty());
    EXPECT_EQ(call(d(), "writer_status").body()["state"], "ready");

    // Everything in place: nothing is fetched, one ready event, ready answer.
    const std::size_t fetched = server.requests().size();
    Called again = call(d(), "download_writer_model");
    EXPECT_EQ(again.body()["state"], "ready") << again.answer.json;
    EXPECT_EQ(server.requests().size(), fetched);
    EXPECT_EQ(fake.sink->writer_downloads().size(), events.size() + 1);
}

TEST_F(ModelCommands, FailedDownloadEmitsOneFailedEventThenAnswersTheError) {
    // The second file is not published: the server answers 404 for it.
    published = {whisper_files[0]};
    fake.whisper_models = store_of("models", whisper_files);

    Called r = call(start(), "download_whisper_model");
    ASSERT_FALSE(r.answer.ok);
    EXPECT_EQ(r.body()["code"], "model_download_failed") << r.answer.json;

    const auto events = fake.sink->whisper_downloads();
    ASSERT_FALSE(events.empty());
    std::size_t failed = 0;
    for (const WhisperDownloadEvent& e : events) failed += e.state == DownloadState::Failed ? 1 : 0;
    EXPECT_EQ(failed, 1u);
    EXPECT_EQ(events.back(), (WhisperDownloadEvent{DownloadState::Failed, 200'000, 203'000, "model_download_failed",
                                                   r.body()["message"].get<std::string>()}));
    // The first file stays; the set is incomplete.
    EXPECT_EQ(call(d(), "whisper_status").answer.json,
              R"({"available":true,"state":"missing","size":203000,"received":0})");
    EXPECT_TRUE(fs::exists(fake.whisper_models->dir() / "ggml-main.bin"));
}

TEST_F(ModelCommands, AbsentEnginesRefuseTheDownloadWithoutAnEventOrARequest) {
    fake.whisper_available = false;
    fake.writer_engine = std::nullopt;
    start();
    struct Case {
        const char* command;
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"download_whisper_model", "whisper_unavailable",
         "This build does not include local transcription; choose OpenAI in Settings"},
        {"download_writer_model", "writer_unavailable",
         "This build does not include writing on this computer; choose another writer in Settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Called r = call(d(), c.command);
        EXPECT_EQ(r.body()["code"], c.code);
        EXPECT_EQ(r.body()["message"], c.message);
    }
    EXPECT_EQ(call(d(), "whisper_status").body()["available"], false);
    EXPECT_EQ(call(d(), "writer_status").body()["available"], false);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(fake.sink->whisper_downloads().empty());
    EXPECT_TRUE(fake.sink->writer_downloads().empty());
}

}  // namespace
}  // namespace tolvarin::test
