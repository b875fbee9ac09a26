// The pinned model files, fetched through their real addresses from an HTTPS
// server on loopback that answers for the publishers' host and for a content
// host it redirects to, as the real hosts do.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "net_test_helpers.h"
#include "pipeline/models/http_download_source.h"
#include "pipeline/models/model_store.h"
#include "pipeline/models/sha256.h"
#include "support/https_test_server.h"
#include "support/temp_dir.h"
#include "support/sha256_of.h"

namespace tolvarin::whisper_model {
namespace {

namespace fs = std::filesystem;
using test::CapturedRequest;
using test::TestResponse;

constexpr const char* kPublisher = "huggingface.co";
constexpr const char* kContentHost = "content.test";

std::string path_of(std::string_view url) {
    const std::string_view scheme = "https://";
    const std::size_t slash = url.find('/', scheme.size());
    return std::string(url.substr(slash));
}

// The content depends on the name and the size alone, so a test can rebuild or compare it, and
// files with different names get different patterns. The name must not be empty when size is above
// 0, because its length is the divisor of the index.
std::string generated(std::string_view name, std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(name[i % name.size()] + i % 13);
    return out;
}

using test::sha256_of;

// Every pinned file with a generated body in place of the published one; the
// spec keeps its address and name and takes the body's size and digest.
struct Served {
    ModelSpec spec;
    std::string body;
};

// The order matters to the tests: the pinned set comes first and the writer model last, so with a
// set of two, files[0] and files[1] are for transcription and files[2] is for writing. The bodies
// have 70,000, 110,000 and 150,000 bytes, so one file can't pass for another by its size.
std::vector<Served> served_files() {
    std::vector<ModelSpec> specs = ModelSpec::pinned_set();
    specs.push_back(ModelSpec::writer_model());
    std::vector<Served> files;
    std::size_t size = 70'000;
    for (ModelSpec spec : specs) {
        std::string body = generated(spec.name, size);
        // Digest and size are taken while body still holds its bytes; the push_back below moves it
        // away.
        spec.sha256 = sha256_of(body);
        spec.size = body.size();
        files.push_back({std::move(spec), std::move(body)});
        size += 40'000;
    }
    return files;
}

// The publisher answers each pinned address with a redirect to the content
// host, which serves the body; `redirect_scheme` lets a test send the
// redirect elsewhere.
test::HttpTestServer::Handler publisher(const std::vector<Served>& files, std::string redirect_scheme = "https") {
    // The handler keeps a reference to files, so the vector must outlive the server that uses the
    // handler. The scheme is copied, because the parameter is gone once this function returns.
    return [&files, redirect_scheme](const CapturedRequest& request) {
        const std::string host = request.header("Host");
        for (const Served& file : files) {
            // Host and path must both match, so a request for the right path on the wrong host
            // ends in the 404 below. Host is compared as a bare name, without a port.
            if (host == kPublisher && request.target == path_of(file.spec.url)) {
                TestResponse moved = TestResponse::text(302, "");
                moved.headers.emplace_back("Location",
                                           redirect_scheme + "://" + kContentHost + "/blobs/" + file.spec.name);
                return moved;
            }
            if (host == kContentHost && request.target == "/blobs/" + file.spec.name) {
                return TestResponse::text(200, file.body);
            }
        }
        return TestResponse::text(404, "not here");
    };
}

// Two settings make the real addresses usable on loopback: connect_to takes the connections to the
// test server, and ca_file makes its certificate acceptable. The host names in the requests stay
// as they are.
DownloadOptions trusting(const test::HttpsTestServer& server) {
    DownloadOptions options;
    options.ca_file = server.ca_file().string();
    options.connect_to = server.connect_to();
    return options;
}

TEST(PinnedModels, AddressesDigestsAndSizesArePinned) {
    struct Case {
        ModelSpec spec;
        const char* url;
        std::uint64_t size;
    };
    const auto transcription = ModelSpec::pinned_set();
    ASSERT_EQ(transcription.size(), 2u);
    // The addresses and sizes are repeated here as literals, so a change to a pinned model must be
    // made in both places to pass.
    const Case cases[] = {
        {transcription[0],
         "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-large-v3-turbo-q8_0.bin", 874'188'075},
        {transcription[1], "https://huggingface.co/ggml-org/whisper-vad/resolve/main/ggml-silero-v5.1.2.bin",
         885'098},
        {ModelSpec::writer_model(),
         "https://huggingface.co/unsloth/Qwen3.5-2B-GGUF/resolve/f6d5376be1edb4d416d56da11e5397a961aca8ae/"
         "Qwen3.5-2B-Q4_K_M.gguf",
         1'280'835'840},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec.name);
        EXPECT_EQ(c.spec.url, c.url);
        EXPECT_TRUE(c.spec.url.ends_with("/" + c.spec.name));
        EXPECT_EQ(c.spec.size, c.size);
        // A SHA-256 digest has 32 bytes, hence 64 hex digits. The letters must be lower case.
        ASSERT_EQ(c.spec.sha256.size(), 64u);
        EXPECT_TRUE(std::all_of(c.spec.sha256.begin(), c.spec.sha256.end(),
                                [](char d) { return (d >= '0' && d <= '9') || (d >= 'a' && d <= 'f'); }));
    }
}

TEST(PinnedModelDownload, EachFileArrivesThroughItsAddressAndTheRedirect) {
    const std::vector<Served> files = served_files();
    test::HttpsTestServer server({kPublisher, kContentHost}, publisher(files));
    HttpDownloadSource source(test::direct_network(), trusting(server));
    test::TempDir temp;
    // The writer model has a store of its own in a folder inside the first store's folder. Both
    // stores share one source and one server, so the request list below covers both downloads.
    ModelStore transcription(temp / "models", {files[0].spec, files[1].spec});
    ModelStore writing(temp / "models" / "writer", {files[2].spec});

    auto whisper = transcription.download(source, [](const WhisperDownloadEvent&) {});
    ASSERT_TRUE(whisper) << whisper.error().display();
    auto writer = writing.download(source, [](const WhisperDownloadEvent&) {});
    ASSERT_TRUE(writer) << writer.error().display();

    // A store of two files returns the path of its first one; the second is checked by its content
    // below.
    EXPECT_EQ(*whisper, temp / "models" / "ggml-large-v3-turbo-q8_0.bin");
    EXPECT_EQ(*writer, temp / "models" / "writer" / "Qwen3.5-2B-Q4_K_M.gguf");
    EXPECT_EQ(transcription.status(true).state, ModelState::Ready);
    EXPECT_EQ(writing.status(true).state, ModelState::Ready);
    EXPECT_EQ(test::read_file(temp / "models" / "ggml-silero-v5.1.2.bin"), files[1].body);
    EXPECT_EQ(test::read_file(*writer), files[2].body);

    // Each file costs two requests, first to the publisher and then to the content host, which
    // makes six in the order of files. Comparing the whole list also catches a repeated request or
    // one sent to another host.
    std::vector<std::string> asked;
    for (const CapturedRequest& request : server.requests()) asked.push_back(request.header("Host") + request.target);
    std::vector<std::string> expected;
    for (const Served& file : files) {
        expected.push_back(kPublisher + path_of(file.spec.url));
        expected.push_back(std::string(kContentHost) + "/blobs/" + file.spec.name);
    }
    EXPECT_EQ(asked, expected);
}

TEST(PinnedModelDownload, RefusesAnUntrustedHostOrARedirectAwayFromHttps) {
    struct Case {
        const char* name;
        std::string redirect_scheme;
        bool trust_certificate;
    };
    // The first case fails at the publisher's certificate. In the second the certificate is
    // accepted, so it is the redirect to "http" that has to be refused.
    const Case cases[] = {
        {"certificate not trusted", "https", false},
        {"redirect to plain HTTP", "http", true},
    };
    const std::vector<Served> files = served_files();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::HttpsTestServer server({kPublisher, kContentHost}, publisher(files, c.redirect_scheme));
        DownloadOptions options = trusting(server);
        // connect_to stays set, so the connection still reaches the loopback server, and its
        // certificate is what fails.
        if (!c.trust_certificate) options.ca_file.clear();  // the system's roots only
        HttpDownloadSource source(test::direct_network(), options);
        test::TempDir temp;
        ModelStore store(temp / "models", {files[1].spec});

        auto result = store.download(source, [](const WhisperDownloadEvent&) {});

        ASSERT_FALSE(result);
        // Both refusals give the same general error, so the caller can't tell them apart by it.
        EXPECT_EQ(result.error(), AppError(AppError::Kind::ModelDownload, "network error"));
        // No partial file may stay behind. The folder itself must exist by now, as is_empty throws
        // for a missing path.
        EXPECT_TRUE(fs::is_empty(temp / "models"));
    }
}

}  // namespace
}  // namespace tolvarin::whisper_model
