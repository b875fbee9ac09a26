/*
 * Drives the OpenAI transcriber over HTTP against a local fake server and checks both ends of the
 * exchange. Tests queue answers on the fake, pass spoken audio pieces to transcribe_chunks, then
 * compare the returned texts or error with the uploads the fake recorded and the progress calls.
 * Answers are used up in the order of the requests: the attempts for one piece come before those
 * for the next, so a queue has to be filled in that order before the call. The audio is shared by
 * the whole suite, while the fixture's server belongs to one test, and tests that loop over cases
 * start another server for each case.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/json/hostile_json.h"
#include "core/json/json.h"
#include "pipeline/engines/engine_test_support.h"
#include "pipeline/http/curl_http_client.h"
#include "pipeline/http/multipart.h"
#include "pipeline/openai/openai_transcriber.h"
#include "support/fake_openai_server.h"
#include "support/temp_dir.h"
#include "support/repeat.h"

namespace tolvarin::pipeline {
namespace {

using audio::chunk::AudioChunk;
using test::FakeOpenAiServer;

// The fake and the transcriber have to hold the same key, or requests end in a 401 before a queued
// answer matters.
constexpr const char* kTranscriberKey = "sk-proj-transcriber0123456789";

using Calls = std::vector<std::pair<std::size_t, std::size_t>>;

using test::repeat;

// Real pieces of a spoken sentence, made once for all tests.
class OpenAiTranscriberTest : public ::testing::Test {
protected:
    // The folder comes first because the pieces are produced inside it. Both stay alive until the
    // suite is torn down, so tests may hold views of the pieces but must not change them.
    static void SetUpTestSuite() {
        dir_ = new test::TempDir();
        pieces_ = new std::vector<AudioChunk>(engine_test::spoken_pieces(dir_->path(), 600));
    }
    static void TearDownTestSuite() {
        delete pieces_;
        delete dir_;
    }
    // Five is the least the tests need: the highest index used is 4, in the test that uploads a
    // piece under its own index. An ASSERT in SetUp keeps the test body from running, so no span
    // is taken past the end of the vector.
    void SetUp() override {
        ASSERT_GE(pieces_->size(), 5u) << "espeak-ng did not speak a long enough sentence";
    }

    // Returns a view, not a copy. first(n) needs n to be no larger than the number of pieces,
    // which SetUp secures for n up to 5.
    static std::span<const AudioChunk> pieces(std::size_t n) { return std::span(*pieces_).first(n); }

    // Builds a transcriber for the fixture's own server, starting from the default config and
    // replacing only the number of attempts per piece and the time limit. A test that uses another
    // server has to build its config itself.
    OpenAiTranscriber make(std::uint32_t candidates, std::optional<std::string> language = std::nullopt,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        OpenAiConfig config = OpenAiConfig::defaults(server.base_url());
        config.candidates = candidates;
        config.timeout = timeout;
        return OpenAiTranscriber(kTranscriberKey, std::move(language), config, engine_test::direct_client());
    }

    // The callback keeps a reference to the caller's list, so the list must outlive the
    // transcribe_chunks call that uses it.
    static Transcriber::Progress record(Calls& calls) {
        return [&calls](std::size_t done, std::size_t total) { calls.emplace_back(done, total); };
    }

    // GoogleTest creates a new fixture object for each test, so every test starts with no queued
    // answers and no recorded uploads.
    FakeOpenAiServer server{kTranscriberKey};

    static inline test::TempDir* dir_ = nullptr;
    static inline std::vector<AudioChunk>* pieces_ = nullptr;
};

TEST_F(OpenAiTranscriberTest, SendsAPieceAsTheDocumentedMultipartForm) {
    const AudioChunk& piece = (*pieces_)[0];
    OpenAiTranscriber transcriber = make(1, "de");
    auto texts = transcriber.transcribe_chunks(pieces(1), {});
    ASSERT_TRUE(texts.has_value()) << texts.error().display();
    // Nothing was queued, so the fake falls back to its default transcript.
    EXPECT_EQ(*texts, std::vector<std::string>{std::string(FakeOpenAiServer::kDefaultTranscript)});

    const auto uploads = server.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    const test::TranscriptionUpload& upload = uploads[0];
    EXPECT_EQ(upload.request.method, "POST");
    EXPECT_EQ(upload.request.target, "/v1/audio/transcriptions");
    EXPECT_EQ(upload.request.header("Authorization"), std::string("Bearer ") + kTranscriberKey);
    EXPECT_EQ(upload.request.header("Content-Type"), "multipart/form-data; boundary=" + upload.boundary);
    EXPECT_TRUE(upload.boundary.starts_with("tolvarin-"));
    const auto& headers = upload.request.headers;
    // Gives the index of a header by exact spelling, or the number of headers when it is absent. A
    // missing Authorization would therefore give the largest possible value and fail the
    // comparison below.
    const auto position = [&](std::string_view name) {
        return std::ranges::find_if(headers, [&](const auto& h) { return h.first == name; }) - headers.begin();
    };
    EXPECT_LT(position("Authorization"), position("Content-Type"));

    // The body byte for byte: the parts in this order, only the file with a
    // file name and a media type.
    const auto expected = http::multipart(upload.boundary, {{"file", piece.bytes, "chunk-0.m4a", "audio/mp4"},
                                                            {"model", "gpt-transcribe", std::nullopt, std::nullopt},
                                                            {"response_format", "json", std::nullopt, std::nullopt},
                                                            {"language", "de", std::nullopt, std::nullopt}});
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(upload.request.body, *expected);
}

// With no language set, the form must lack the field altogether; an empty language field would
// show up in the list of names and fail.
TEST_F(OpenAiTranscriberTest, LeavesTheLanguageOutWhenTheServiceIsToDetectIt) {
    OpenAiTranscriber transcriber = make(1);
    ASSERT_TRUE(transcriber.transcribe_chunks(pieces(1), {}).has_value());
    const auto uploads = server.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    std::vector<std::string> names;
    for (const auto& f : uploads[0].fields) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"file", "model", "response_format"}));
    EXPECT_EQ(transcriber.language(), std::nullopt);
}

TEST_F(OpenAiTranscriberTest, AsksSeveralTimesPerPieceWithAFreshBoundaryEachTime) {
    OpenAiTranscriber transcriber = make(3);
    Calls calls;
    auto texts = transcriber.transcribe_chunks(pieces(2), record(calls));
    ASSERT_TRUE(texts.has_value()) << texts.error().display();
    EXPECT_EQ(texts->size(), 2u);
    // Progress is told once per finished piece, not once per attempt: two pieces with three
    // attempts each give two calls, not six.
    EXPECT_EQ(calls, (Calls{{1, 2}, {2, 2}}));

    const auto uploads = server.uploads();
    ASSERT_EQ(uploads.size(), 6u);
    std::set<std::string> boundaries;
    for (std::size_t i = 0; i < uploads.size(); ++i) {
        SCOPED_TRACE(i);
        boundaries.insert(uploads[i].boundary);
        const std::string expected_name = i < 3 ? "chunk-0.m4a" : "chunk-1.m4a";
        EXPECT_EQ(uploads[i].field("file")->filename, expected_name);
        // Three attempts per piece make uploads 0 to 2 belong to piece 0 and uploads 3 to 5 to
        // piece 1; upload 4, for example, gives 4 / 3 = 1.
        EXPECT_EQ(uploads[i].field("file")->data, (*pieces_)[i / 3].bytes);
    }
    // A set drops duplicates, so it holds six entries only if no boundary was used twice, not even
    // between attempts for the same piece.
    EXPECT_EQ(boundaries.size(), 6u);
}

TEST_F(OpenAiTranscriberTest, ZeroCandidatesStillAsksOnce) {
    OpenAiTranscriber transcriber = make(0);
    ASSERT_TRUE(transcriber.transcribe_chunks(pieces(1), {}).has_value());
    EXPECT_EQ(server.uploads().size(), 1u);
}

TEST_F(OpenAiTranscriberTest, PromptsEachPieceWithTheEndOfThePreviousChosenText) {
    // 250 characters, 100 of them two bytes long: the prompt is the last 200
    // characters, not bytes.
    const std::string long_text = repeat("\u00e9", 100) + repeat("a", 150);
    // With one attempt per piece, the four answers go to the four pieces in turn, and each one
    // decides the prompt of the piece after it.
    server.push_transcription(FakeOpenAiServer::transcript(long_text));
    server.push_transcription(FakeOpenAiServer::transcript(" \n "));
    server.push_transcription(FakeOpenAiServer::transcript("short text  "));
    server.push_transcription(FakeOpenAiServer::transcript("last"));
    OpenAiTranscriber transcriber = make(1);
    auto texts = transcriber.transcribe_chunks(pieces(4), {});
    ASSERT_TRUE(texts.has_value()) << texts.error().display();
    EXPECT_EQ(*texts, (std::vector<std::string>{long_text, " \n ", "short text  ", "last"}));

    const auto uploads = server.uploads();
    ASSERT_EQ(uploads.size(), 4u);
    EXPECT_EQ(uploads[0].field("prompt"), nullptr);
    ASSERT_NE(uploads[1].field("prompt"), nullptr);
    // Cutting 50 characters off the front leaves 50 two-byte and 150 one-byte characters, 250
    // bytes in all. A cut at 200 bytes would have kept only 25 of the two-byte ones.
    EXPECT_EQ(uploads[1].field("prompt")->data, repeat("\u00e9", 50) + repeat("a", 150));
    // The prompt looks back one piece only: the long text from the first piece is not used in
    // place of the blank second one.
    EXPECT_EQ(uploads[2].field("prompt"), nullptr) << "a blank previous text gives no prompt";
    ASSERT_NE(uploads[3].field("prompt"), nullptr);
    EXPECT_EQ(uploads[3].field("prompt")->data, "short text  ") << "the tail is sent untrimmed";
    EXPECT_EQ(uploads[3].fields.back().name, "prompt");
}

// The file name follows the index the piece carries, while progress counts positions in the given
// span. Piece 4 sent alone is thus named chunk-4.m4a but reported as 1 of 1.
TEST_F(OpenAiTranscriberTest, UploadsAPieceUnderItsOwnIndex) {
    OpenAiTranscriber transcriber = make(1);
    Calls calls;
    ASSERT_TRUE(transcriber.transcribe_chunks(std::span(*pieces_).subspan(4, 1), record(calls)).has_value());
    const auto uploads = server.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].field("file")->filename, "chunk-4.m4a");
    EXPECT_EQ(calls, (Calls{{1, 1}}));
}

TEST_F(OpenAiTranscriberTest, KeepsTheBestOfTheAnswersForEachPiece) {
    struct Case {
        const char* name;
        std::vector<test::TestResponse> answers;
        std::string chosen;
    };
    // In the first case no two answers are equal as strings; the second and third differ only in a
    // capital and a full stop, and that must still count as agreement. In the second case the
    // texts share no words, so the log probabilities decide: the means are -0.8, -0.15 and -0.5,
    // and the highest wins. The last case shows that a blank text is a success and comes back
    // untrimmed.
    const Case cases[] = {
        {"the answer the others agree with",
         {FakeOpenAiServer::transcript("the quick brown box"), FakeOpenAiServer::transcript("The quick brown fox."),
          FakeOpenAiServer::transcript("the quick brown fox")},
         "The quick brown fox."},
        {"the most confident answer",
         {FakeOpenAiServer::transcript("first", std::vector<double>{-0.9, -0.7}),
          FakeOpenAiServer::transcript("second", std::vector<double>{-0.1, -0.2}),
          FakeOpenAiServer::transcript("third", std::vector<double>{-0.5})},
         "second"},
        {"a failed attempt is passed over",
         {FakeOpenAiServer::error(500, "server_error"), FakeOpenAiServer::transcript("words here"),
          FakeOpenAiServer::transcript("other words")},
         "words here"},
        {"all blank: the first answer, blank",
         {FakeOpenAiServer::transcript(" "), FakeOpenAiServer::transcript(""), FakeOpenAiServer::transcript("\n")},
         " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A server per case keeps the answers of one case from being served to the next.
        FakeOpenAiServer fresh(kTranscriberKey);
        for (const auto& a : c.answers) fresh.push_transcription(a);
        OpenAiConfig config = OpenAiConfig::defaults(fresh.base_url());
        config.candidates = 3;
        OpenAiTranscriber transcriber(kTranscriberKey, std::nullopt, config, engine_test::direct_client());
        auto texts = transcriber.transcribe_chunks(pieces(1), {});
        ASSERT_TRUE(texts.has_value()) << texts.error().display();
        EXPECT_EQ(*texts, std::vector<std::string>{c.chosen});
    }
}

// An answer as large as the client takes, nearly all of it members whose
// keys were chosen to collide in a fixed hash: read, and in a few steps for
// each key. With the wider window alone: at this size the narrower one
// would take a minute to find.
TEST_F(OpenAiTranscriberTest, AnAnswerOfKeysChosenToCollideIsReadInAFewStepsForEachKey) {
    // first(1) takes only the first colliding set, the one with the wider window.
    for (const json::hostile::CollidingSet& set : std::span(json::hostile::kCollidingSets).first(1)) {
        SCOPED_TRACE(set.name);
        const std::string head = R"({"text":"alpha beta",)";
        // The size left for the members is the limit less the opening text and one byte for the
        // closing brace, so that the finished body does not exceed what the client accepts.
        const std::size_t keys = json::hostile::colliding_members_in(http::kMaxResponseBody - head.size() - 1);
        FakeOpenAiServer fresh(kTranscriberKey);
        fresh.push_transcription(test::answers::json(200, head + json::hostile::colliding_members(keys, 1, set.share) + "}"));
        OpenAiConfig config = OpenAiConfig::defaults(fresh.base_url());
        config.candidates = 1;
        // The body is close to the largest allowed, so this attempt gets far more time than the
        // fixture's ten seconds.
        config.timeout = std::chrono::seconds(120);
        OpenAiTranscriber transcriber(kTranscriberKey, std::nullopt, config, engine_test::direct_client());
        // The step counter keeps running across lookups, so only the difference around the call
        // measures this answer.
        const std::uint64_t before = json::key_lookup_steps();
        auto texts = transcriber.transcribe_chunks(pieces(1), {});
        const std::uint64_t steps = json::key_lookup_steps() - before;
        ASSERT_TRUE(texts.has_value()) << texts.error().display();
        EXPECT_EQ(*texts, std::vector<std::string>{"alpha beta"});
        // The bound grows in line with the number of keys. If each key had to be compared with all
        // earlier ones, 1000 keys would already take about 500,000 steps, and the bound would be
        // broken at this size.
        EXPECT_LE(steps, json::hostile::kStepsPerKey * keys) << keys << " keys";
    }
}

TEST_F(OpenAiTranscriberTest, ATimedOutAttemptDoesNotFailThePiece) {
    server.push_transcription(FakeOpenAiServer::transcript("alpha beta"));
    server.push_transcription(test::answers::hang());
    server.push_transcription(FakeOpenAiServer::transcript("alpha beta gamma"));
    // The limit holds for each attempt, not for the piece as a whole: the second attempt uses up
    // its 500 ms, yet the third is still sent and answered.
    OpenAiTranscriber transcriber = make(3, std::nullopt, std::chrono::milliseconds(500));
    auto texts = transcriber.transcribe_chunks(pieces(1), {});
    ASSERT_TRUE(texts.has_value()) << texts.error().display();
    EXPECT_EQ(*texts, std::vector<std::string>{"alpha beta"});
    EXPECT_EQ(server.uploads().size(), 3u);
}

TEST_F(OpenAiTranscriberTest, FailsWithTheFirstErrorWhenEveryAttemptFails) {
    struct Case {
        const char* name;
        std::vector<test::TestResponse> answers;
        const char* code;
        std::string message;
    };
    // The error of the first attempt is the one reported, which is why the 401 and 429 cases swap
    // their order. Other statuses give "status/type", with "unknown" when the body has no error
    // type to read. A 2xx answer without a usable text counts as a failed attempt and keeps its
    // own status, so 201 appears in the last message although the later answers were 200.
    const Case cases[] = {
        {"three server errors",
         {FakeOpenAiServer::error(500, "server_error"), FakeOpenAiServer::error(500, "second_error"),
          FakeOpenAiServer::error(500, "third_error")},
         "transcription_failed", "Transcription failed: 500/server_error"},
        {"a rejected key first",
         {FakeOpenAiServer::error(401, "invalid_request_error"), FakeOpenAiServer::error(500, "server_error"),
          FakeOpenAiServer::error(429, "rate_limit_exceeded")},
         "provider_auth_failed", "OpenAI rejected the API key (HTTP 401)"},
        {"the rate limit first",
         {FakeOpenAiServer::error(429, "rate_limit_exceeded"), FakeOpenAiServer::error(401, "x"),
          FakeOpenAiServer::error(500, "y")},
         "rate_limited", "OpenAI rate limit reached; try Retry later"},
        {"a gateway's HTML page",
         {test::answers::html(502), test::answers::html(502), test::answers::html(502)}, "transcription_failed",
         "Transcription failed: 502/unknown"},
        {"a success that is not JSON",
         {test::TestResponse::text(200, "OK"), test::TestResponse::text(200, "OK"),
          test::TestResponse::text(200, "OK")},
         "transcription_failed", "Transcription failed: 200/malformed_response"},
        {"a success without a text",
         {test::answers::json(201, R"({"text":5})"), test::answers::json(200, R"({"words":[]})"),
          test::answers::json(200, "[]")},
         "transcription_failed", "Transcription failed: 201/malformed_response"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeOpenAiServer fresh(kTranscriberKey);
        for (const auto& a : c.answers) fresh.push_transcription(a);
        // The number of attempts is left at its default here, which the check for three requests
        // below relies on.
        OpenAiConfig config = OpenAiConfig::defaults(fresh.base_url());
        OpenAiTranscriber transcriber(kTranscriberKey, std::nullopt, config, engine_test::direct_client());
        Calls calls;
        auto texts = transcriber.transcribe_chunks(pieces(1), record(calls));
        ASSERT_FALSE(texts.has_value());
        EXPECT_EQ(texts.error().code(), c.code);
        EXPECT_EQ(texts.error().message(), c.message);
        // A failed piece is not reported as progress.
        EXPECT_TRUE(calls.empty());
        // Exactly one request per attempt: neither a 401 nor a 429 ends the attempts early, and a
        // failed request is not repeated on top of them.
        EXPECT_EQ(fresh.requests().size(), 3u);
    }
}

// The text already obtained for the first piece is not returned; the caller gets only the error.
// Progress for that piece was reported before the failure and stands.
TEST_F(OpenAiTranscriberTest, APieceThatFailsFailsTheWholeCall) {
    server.push_transcription(FakeOpenAiServer::transcript("first piece"));
    server.push_transcription(FakeOpenAiServer::error(503, "overloaded"));
    OpenAiTranscriber transcriber = make(1);
    Calls calls;
    auto texts = transcriber.transcribe_chunks(pieces(3), record(calls));
    ASSERT_FALSE(texts.has_value());
    EXPECT_EQ(texts.error().message(), "Transcription failed: 503/overloaded");
    EXPECT_EQ(calls, (Calls{{1, 3}}));
    EXPECT_EQ(server.uploads().size(), 2u) << "the third piece is not sent";
}

TEST_F(OpenAiTranscriberTest, NeverShowsTheKey) {
    struct Case {
        const char* name;
        std::string key;
        const char* message;
    };
    const Case cases[] = {
        // The fake accepts only kTranscriberKey: another key is refused with 401.
        {"a refused key", "sk-proj-wrongkey0000000000", "OpenAI rejected the API key (HTTP 401)"},
        {"a key echoed in the error type", kTranscriberKey, "Transcription failed: 500/key [redacted] is over quota"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeOpenAiServer fresh(kTranscriberKey);
        // Both cases meet this same route. The wrong key is refused before the route's answer is
        // used, while the right key gets the 500 whose error type contains the key itself.
        fresh.routes().set_default(FakeOpenAiServer::kTranscriptions,
                                   FakeOpenAiServer::error(500, std::string("key ") + kTranscriberKey + " is over quota"));
        OpenAiConfig config = OpenAiConfig::defaults(fresh.base_url());
        config.candidates = 1;
        OpenAiTranscriber transcriber(c.key, std::nullopt, config, engine_test::direct_client());
        auto texts = transcriber.transcribe_chunks(pieces(1), {});
        ASSERT_FALSE(texts.has_value());
        // Comparing the whole message also shows that the text around the key survives: only the
        // key is replaced by [redacted].
        EXPECT_EQ(texts.error().message(), c.message);
    }
}

TEST_F(OpenAiTranscriberTest, NamesTheKindOfNetworkFailureButNotTheTransportsText) {
    std::string proxy;
    // The call fills in proxy, so it has to come before the cases, whose expected message is built
    // from that value.
    auto proxied = engine_test::dead_proxy_client(proxy);
    // Accepts requests but does not answer them; it is declared outside the loop so that its
    // address stays in use while the cases run.
    test::HttpTestServer silent(test::answers::hang());
    struct Case {
        const char* name;
        std::string base_url;
        std::shared_ptr<http::HttpClient> client;
        std::string message;
    };
    const Case cases[] = {
        {"nothing listens", "http://127.0.0.1:" + std::to_string(engine_test::closed_port()),
         engine_test::direct_client(), "OpenAI: network error (transport)"},
        {"no answer in time", silent.url(), engine_test::direct_client(), "OpenAI: network error (timeout)"},
        {"the proxy is not there", engine_test::kRemoteBase, proxied,
         "OpenAI: could not reach the proxy " + proxy + " (connection refused)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenAiConfig config = OpenAiConfig::defaults(c.base_url);
        // Kept short because the silent server makes each attempt wait for the full limit: three
        // default attempts take about 0.9 seconds.
        config.timeout = std::chrono::milliseconds(300);
        OpenAiTranscriber transcriber(kTranscriberKey, std::nullopt, config, c.client);
        auto texts = transcriber.transcribe_chunks(pieces(1), {});
        ASSERT_FALSE(texts.has_value());
        // All three failures share one code, so a caller can tell them apart only by the message.
        EXPECT_EQ(texts.error().code(), "network_error");
        EXPECT_EQ(texts.error().message(), c.message);
    }
}

}  // namespace
}  // namespace tolvarin::pipeline
