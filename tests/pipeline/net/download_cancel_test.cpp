// A download source cancelled at the program's end, while a server that
// accepted stays silent before its answer or in the middle of its body.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "net_test_helpers.h"
#include "pipeline/models/http_download_source.h"
#include "support/http_test_server.h"

namespace tolvarin::whisper_model {
namespace {

using namespace std::chrono_literals;
using test::TestResponse;

// What a request came to: an error, or the end of the body after so many
// bytes.
struct FetchOutcome {
    bool failed = false;
    std::size_t bytes = 0;
};

FetchOutcome fetch_whole(DownloadSource& source, const std::string& url, std::atomic<std::size_t>& received) {
    auto response = source.get(url);
    if (!response) return {.failed = true};
    std::array<char, 4096> piece{};
    for (;;) {
        auto n = response->body->read(piece);
        if (!n) return {.failed = true, .bytes = received.load()};
        if (*n == 0) return {.failed = false, .bytes = received.load()};
        received += *n;
    }
}

TEST(DownloadCancel, EndsAWaitingRequestAtOnceAndNeverAsAWholeBody) {
    const std::string body(30'000, 'b');
    TestResponse silent_head = TestResponse::text(200, body);
    silent_head.hang = true;
    TestResponse silent_mid_body = TestResponse::text(200, body);
    silent_mid_body.piece_bytes = 10'000;
    silent_mid_body.piece_pause = 1h;

    struct Case {
        const char* name;
        TestResponse answer;
        bool after_first_bytes;  // cancelled once some of the body came
    };
    const Case cases[] = {
        {"no head comes", silent_head, false},
        {"the body stops coming", silent_mid_body, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::HttpTestServer server(c.answer);
        DownloadOptions options;
        options.plain_http_for_tests = true;
        // Without the cut the wait ends only here.
        options.head_timeout = 20s;
        options.body_timeout = 20s;
        HttpDownloadSource source(test::direct_network(), options);

        std::atomic<std::size_t> received{0};
        std::optional<FetchOutcome> outcome;
        std::thread fetching([&] { outcome = fetch_whole(source, server.url("/model"), received); });
        const auto waited_from = std::chrono::steady_clock::now();
        while (c.after_first_bytes ? received.load() == 0 : server.requests().empty()) {
            if (std::chrono::steady_clock::now() - waited_from > 60s) break;
            std::this_thread::sleep_for(10ms);
        }

        const auto began = std::chrono::steady_clock::now();
        source.cancel();
        fetching.join();
        EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
        ASSERT_TRUE(outcome.has_value());
        EXPECT_TRUE(outcome->failed) << "read as a whole body of " << outcome->bytes << " bytes";
        EXPECT_LT(outcome->bytes, body.size());
        if (c.after_first_bytes) {
            EXPECT_GT(outcome->bytes, 0u);
        }

        // A request after the cut fails without reaching the server.
        const std::size_t asked = server.connections();
        EXPECT_FALSE(source.get(server.url("/model")).has_value());
        EXPECT_EQ(server.connections(), asked);
    }
}

}  // namespace
}  // namespace tolvarin::whisper_model
