/*
 * Checks the store that downloads pinned model files into a folder, together with the HTTP source
 * it reads from, over loopback servers and a real temporary directory. In the fixture, publish()
 * sets a list of files, serve_files() answers from it, and specs_for() derives the expected sizes
 * and digests from the same list, so publish() has to come first. The tests then disturb one side,
 * such as the response, the spec, the disk or the folder, and look at the result, the recorded
 * events and what is left on disk. Two wrapper classes force cases that a plain download would not
 * reach.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <future>
#include <thread>

#include "net_test_helpers.h"
#include "pipeline/models/http_download_source.h"
#include "pipeline/models/model_store.h"
#include "pipeline/models/sha256.h"
#include "support/http_test_server.h"
#include "support/loopback_listener.h"
#include "support/temp_dir.h"
#include "support/test_proxies.h"
#include "support/sha256_of.h"

namespace tolvarin::whisper_model {
namespace {

namespace fs = std::filesystem;
using test::CapturedRequest;
using test::HttpTestServer;
using test::TestResponse;

using test::sha256_of;

// Fills the string with a pattern that repeats every 251 bytes, a length that does not line up
// with power-of-two buffers, so a piece written at the wrong offset changes the content. For
// example, at i = 36 the term is 252 % 251 = 1, which gives seed + 1. Different seeds keep two
// files of one test apart.
std::string content_of(char seed, std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(seed + i * 7 % 251);
    return out;
}

// The loopback server speaks plain http, which the source refuses under its default options.
DownloadOptions test_options() {
    DownloadOptions options;
    options.plain_http_for_tests = true;
    return options;
}

// A store over a temporary folder whose files a loopback server publishes
// under /models/<name>.
struct Published {
    std::string name;
    std::string content;
};

// googletest builds a new fixture for each test, so the folder, the files and the events start out
// empty. A test that loops over several cases has to reset whatever it uses again, usually with
// fs::remove_all(dir()).
class ModelStoreTest : public ::testing::Test {
protected:
    // Replaces the whole list. Call it before specs_for(), and not while a server is answering,
    // because the handler reads the list from the server's side without a lock.
    void publish(std::vector<Published> files) { files_ = std::move(files); }

    HttpTestServer::Handler serve_files() {
        // Looks the file up when the request arrives instead of copying the list, so the fixture
        // has to outlive the server. A server that is local to the test body meets this.
        return [this](const CapturedRequest& request) {
            for (const Published& file : files_) {
                if (request.target == "/models/" + file.name) return TestResponse::text(200, file.content);
            }
            return TestResponse::text(404, "not here");
        };
    }

    // The host changes only the URL; the port stays that of the server. A name such as models.test
    // makes the download take the proxy, while the default address goes direct.
    std::vector<ModelSpec> specs_for(const HttpTestServer& server, std::string_view host = "127.0.0.1") const {
        std::vector<ModelSpec> specs;
        for (const Published& file : files_) {
            specs.push_back(ModelSpec::hosted(server.url_as(host, "/models"), file.name, sha256_of(file.content),
                                              file.content.size()));
        }
        return specs;
    }

    // Sorts because directory order is unspecified. Names with a leading dot are listed too, so an
    // exact or empty listing also proves that no part file was left. The iterator throws if the
    // folder does not exist, so even the checks after a failed download rely on the store having
    // created it.
    std::vector<std::string> folder_listing() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir())) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // A subfolder that does not exist at first, so the store has to create it.
    fs::path dir() const { return temp_.path() / "models"; }

    // Events add up over all downloads of a test, so a loop that judges each case by itself has to
    // clear them.
    std::vector<WhisperDownloadEvent> events_;
    ModelStore::Progress record() {
        return [this](const WhisperDownloadEvent& e) { events_.push_back(e); };
    }

    test::TempDir temp_;
    std::vector<Published> files_;
};

// A body that ends with the connection announces no length, so there the pinned size is what tells
// a complete file from one cut short.
TEST_F(ModelStoreTest, DownloadsEveryFramingOfTheBody) {
    struct Case {
        const char* name;
        TestResponse::Framing framing;
    };
    const Case cases[] = {
        {"content length", TestResponse::Framing::Length},
        {"chunked", TestResponse::Framing::Chunked},
        {"ends with the connection", TestResponse::Framing::Close},
    };
    const std::string content = content_of('a', 300'000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestResponse scripted = TestResponse::text(200, content);
        scripted.framing = c.framing;
        HttpTestServer server(scripted);
        // Without this, the file of the case before would count as complete and the next framing
        // would never be fetched.
        fs::remove_all(dir());
        ModelStore store(dir(), {ModelSpec::hosted(server.url("/models"), "ggml-a.bin", sha256_of(content),
                                                   content.size())});
        HttpDownloadSource source(test::direct_network(), test_options());
        auto path = store.download(source, [](const WhisperDownloadEvent&) {});
        ASSERT_TRUE(path) << path.error().display();
        EXPECT_EQ(*path, dir() / "ggml-a.bin");
        EXPECT_EQ(test::read_file(*path), content);
        EXPECT_EQ(folder_listing(), std::vector<std::string>{"ggml-a.bin"});
    }
}

TEST_F(ModelStoreTest, DownloadsMissingFilesInOrderAndReportsProgress) {
    publish({{"ggml-main.bin", content_of('m', 2'000'000)}, {"ggml-vad.bin", content_of('v', 5'000)}});
    HttpTestServer server(serve_files());
    ModelStore store(dir(), specs_for(server));
    HttpDownloadSource source(test::direct_network(), test_options());
    // The sum of both files, 2'000'000 and 5'000 bytes. Status and events count over the whole set
    // and not per file.
    const std::uint64_t total = 2'005'000;

    // The argument of status() comes back unchanged as the first member, which the JSON calls
    // "available".
    EXPECT_EQ(store.status(true), (WhisperStatus{true, ModelState::Missing, total, 0}));
    auto path = store.download(source, record());
    ASSERT_TRUE(path) << path.error().display();
    // The returned path is that of the first spec, although the second file was fetched as well.
    EXPECT_EQ(*path, dir() / "ggml-main.bin");
    EXPECT_EQ(test::read_file(dir() / "ggml-vad.bin"), files_[1].content);
    EXPECT_EQ(store.status(false), (WhisperStatus{false, ModelState::Ready, total, total}));

    ASSERT_GE(events_.size(), 3u);
    EXPECT_EQ(events_.front(), (WhisperDownloadEvent{DownloadState::Downloading, 0, total, {}, {}}));
    EXPECT_EQ(events_.back(), (WhisperDownloadEvent{DownloadState::Ready, total, total, {}, {}}));
    // The second file starts where the first ended.
    bool second_started = false;
    // The count never falls, not even when the second file starts, and one event must show exactly
    // 2'000'000, the point between the two files.
    for (std::size_t i = 1; i < events_.size(); ++i) {
        EXPECT_GE(events_[i].received, events_[i - 1].received);
        second_started = second_started || events_[i].received == 2'000'000;
    }
    EXPECT_TRUE(second_started);
    // Reports go out per whole percent (or every 250 ms), not per piece.
    EXPECT_LE(events_.size(), 110u);
}

// Each case damages the exchange in a single way and then checks the error, the text for the user,
// the events and the folder. The size checks, the transport and the digest each have cases that
// only they can catch.
TEST_F(ModelStoreTest, FailuresEndInTheirErrorAndLeaveNoPartFile) {
    const std::string content = content_of('c', 200'000);
    struct Case {
        const char* name;
        // Takes the server as an argument because the redirect case needs the server's own URL,
        // which is known only once the server is running.
        std::function<TestResponse(const HttpTestServer&)> scripted;
        AppError expected;
        const char* message;
    };
    // Wraps a fixed response in that signature. The response is captured by value, so the
    // variables below may differ from one another without affecting it.
    auto from = [](TestResponse r) { return [r](const HttpTestServer&) { return r; }; };
    TestResponse declared_other = TestResponse::text(200, content);
    // Declares 200'001 bytes against a pinned size of 200'000, so the head alone shows the
    // mismatch.
    declared_other.declared_length = content.size() + 1;
    // Far longer, so the download gives up while the server is still sending.
    TestResponse longer;
    longer.generated_size = 64 << 20;
    longer.pattern = "0123456789";
    // Chunked framing declares no length. With a declared one, the size check on the head would
    // end the download before the "larger than expected" error could come up.
    longer.framing = TestResponse::Framing::Chunked;
    // Sends 199'999 bytes and then closes. Without a declared length this looks like a regular
    // end, so only the pinned size reveals that a byte is missing.
    TestResponse shorter = TestResponse::text(200, content.substr(1));
    shorter.framing = TestResponse::Framing::Close;
    TestResponse dropped = TestResponse::text(200, content);
    // Stops after 100'000 bytes of a response with a declared length, so the transport itself
    // notices the loss. That gives "network error" here and not "incomplete".
    dropped.drop_after = content.size() / 2;
    TestResponse damaged = TestResponse::text(200, content);
    // Flips one bit and keeps the size, which leaves the digest as the only check that can fail.
    damaged.body[1000] ^= 1;
    TestResponse silent;
    silent.hang = true;
    const Case cases[] = {
        {"not found", from(TestResponse::text(404, "gone")), AppError(AppError::Kind::ModelDownload, "HTTP 404"),
         "The model can't be downloaded right now. Try again later"},
        {"server error", from(TestResponse::text(503, "")), AppError(AppError::Kind::ModelDownload, "HTTP 503"),
         "The model can't be downloaded right now. Try again later"},
        {"declared length differs", from(declared_other),
         AppError(AppError::Kind::ModelDownload, "unexpected size"),
         "The model can't be downloaded right now. Try again later"},
        {"longer than pinned", from(longer), AppError(AppError::Kind::ModelDownload, "larger than expected"),
         "The model can't be downloaded right now. Try again later"},
        {"shorter than pinned", from(shorter), AppError(AppError::Kind::ModelDownload, "incomplete"),
         "The download stopped. Check your internet connection and try again"},
        {"connection drops halfway", from(dropped), AppError(AppError::Kind::ModelDownload, "network error"),
         "The download stopped. Check your internet connection and try again"},
        {"damaged", from(damaged), AppError(AppError::Kind::ModelChecksumMismatch),
         "The download was damaged and has been deleted. Try again"},
        {"no head in time", from(silent), AppError(AppError::Kind::ModelDownload, "network error"),
         "The download stopped. Check your internet connection and try again"},
        {"redirect to plain http",
         [](const HttpTestServer& server) {
             // The options allow plain http for the first request, yet a redirect to a plain http
             // address still ends the download.
             TestResponse r = TestResponse::text(302, "");
             r.headers = {{"Location", server.url("/models/elsewhere.bin")}};
             return r;
         },
         AppError(AppError::Kind::ModelDownload, "network error"),
         "The download stopped. Check your internet connection and try again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir());
        std::unique_ptr<HttpTestServer> server;
        // The handler refers to the variable, which is still null while the server is being
        // constructed. It is dereferenced only when a request arrives, after the assignment, and
        // this is why the declaration stands on a line of its own.
        server = std::make_unique<HttpTestServer>([&](const CapturedRequest&) { return c.scripted(*server); });
        ModelStore store(dir(), {ModelSpec::hosted(server->url("/models"), "ggml-a.bin", sha256_of(content),
                                                   content.size())});
        DownloadOptions options = test_options();
        // Lets the silent server fail after 300 ms, so this case does not have to sit through the
        // default wait.
        options.head_timeout = std::chrono::milliseconds(300);
        HttpDownloadSource source(test::direct_network(), options);
        events_.clear();

        auto result = store.download(source, record());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.expected) << result.error().display();
        // The detail in the error, such as "HTTP 404", differs from the text shown to the user, so
        // both are compared.
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_TRUE(folder_listing().empty());
        EXPECT_EQ(store.status(true).state, ModelState::Missing);
        // A download that fails must not have announced Ready along the way.
        for (const auto& e : events_) EXPECT_NE(e.state, DownloadState::Ready);
    }
}

TEST_F(ModelStoreTest, TheProductSourceFetchesHttpsOnly) {
    publish({{"ggml-a.bin", "abc"}});
    HttpTestServer server(serve_files());
    ModelStore store(dir(), specs_for(server));
    // Uses the default options, without the switch for plain http. The URL is refused before
    // anything is sent, as the server's empty record shows, and the caller sees the general
    // network error.
    HttpDownloadSource source(test::direct_network(), DownloadOptions{});
    auto result = store.download(source, record());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), AppError(AppError::Kind::ModelDownload, "network error"));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(folder_listing().empty());
}

TEST_F(ModelStoreTest, AnEmptyPinnedDigestNeverPasses) {
    publish({{"ggml-a.bin", "abc"}});
    HttpTestServer server(serve_files());
    // Name, URL and size stay correct, so the digest is the one thing that can make this download
    // fail.
    ModelSpec spec = specs_for(server).front();
    spec.sha256 = "";
    ModelStore store(dir(), {spec});
    HttpDownloadSource source(test::direct_network(), test_options());
    auto result = store.download(source, record());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), AppError(AppError::Kind::ModelChecksumMismatch));
    EXPECT_TRUE(folder_listing().empty());
}

// Hides that the HTTP body hashes itself, so that the store hashes on its own.
class StoreHashedSource final : public DownloadSource {
public:
    // Keeps only a reference, so the wrapped source has to outlive this object.
    explicit StoreHashedSource(DownloadSource& inner) : inner_(inner) {}

    std::expected<DownloadResponse, http::HttpError> get(std::string_view url) override {
        auto response = inner_.get(url);
        // A failed request or a missing body passes through untouched. PlainBody overrides read()
        // alone, so whatever else BodyReader offers is answered by the base class and not by the
        // wrapped body.
        if (response && response->body) response->body = std::make_unique<PlainBody>(std::move(response->body));
        return response;
    }

private:
    class PlainBody final : public BodyReader {
    public:
        explicit PlainBody(std::unique_ptr<BodyReader> inner) : inner_(std::move(inner)) {}
        std::expected<std::size_t, http::HttpError> read(std::span<char> into) override { return inner_->read(into); }

    private:
        // Owned here, because get() moves the body out of the response, and nothing else would
        // keep it alive while the store reads.
        std::unique_ptr<BodyReader> inner_;
    };

    DownloadSource& inner_;
};

TEST_F(ModelStoreTest, TheDigestIsCheckedWhicheverSideComputesIt) {
    struct Case {
        const char* name;
        // When true, the store reads from the HTTP source directly; when false, it goes through
        // StoreHashedSource.
        bool body_hashes;
        std::size_t size;
        bool right_digest;
    };
    const Case cases[] = {
        {"hashed by the body", true, 100'000, true},
        {"hashed by the body, wrong digest", true, 100'000, false},
        {"hashed by the store", false, 100'000, true},
        {"hashed by the store, wrong digest", false, 100'000, false},
        // Past two writeback steps of the part file.
        {"hashed by the body, past the writeback steps", true, 70 * 1024 * 1024 + 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir());
        // The largest case has 73'400'325 bytes; the odd 5 at the end keep its last piece off a
        // round boundary.
        const std::string content = content_of('d', c.size);
        publish({{"ggml-a.bin", content}});
        HttpTestServer server(serve_files());
        ModelSpec spec = specs_for(server).front();
        // A well-formed digest of other content. The size still fits, so nothing but the
        // comparison of digests can reject the file.
        if (!c.right_digest) spec.sha256 = sha256_of("something else");
        ModelStore store(dir(), {spec});
        HttpDownloadSource http(test::direct_network(), test_options());
        StoreHashedSource plain(http);
        // The cast gives both arms of the conditional the same base type. The two classes are not
        // related to each other, so it would not compile without it.
        DownloadSource& source = c.body_hashes ? static_cast<DownloadSource&>(http) : plain;

        auto result = store.download(source, [](const WhisperDownloadEvent&) {});

        if (c.right_digest) {
            ASSERT_TRUE(result) << result.error().display();
            EXPECT_TRUE(test::read_file(*result) == content);  // no diff of megabytes on failure
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), AppError(AppError::Kind::ModelChecksumMismatch));
            EXPECT_TRUE(folder_listing().empty());
        }
    }
}

// Writes through to a real part file until `fail_after` bytes, then fails
// the way the scripted step says.
class FailingPartFile final : public PartFile {
public:
    // An errno of 0 turns the failure of that step off, so a case can pick writing, finishing or
    // neither.
    FailingPartFile(std::unique_ptr<PartFile> real, std::size_t fail_after, int write_errno, int finish_errno)
        : real_(std::move(real)), left_(fail_after), write_errno_(write_errno), finish_errno_(finish_errno) {}

    std::error_code write(std::span<const char> bytes) override {
        // Refuses the whole piece as soon as it exceeds what is left. With a budget of 100'000 and
        // pieces of 65'536 bytes, the first one leaves 34'464 and the second one fails before any
        // of it is written.
        if (write_errno_ != 0 && bytes.size() > left_) return {write_errno_, std::generic_category()};
        // The budget runs down even when write errors are off, and then 500'000 bytes pass through
        // a budget of 100'000. std::min stops the unsigned counter at 0 instead of letting it
        // wrap.
        left_ -= std::min(left_, bytes.size());
        return real_->write(bytes);
    }
    std::error_code finish() override {
        // Returns before the real finish(), so the store has to clean up a part file that was
        // written but not finished.
        if (finish_errno_ != 0) return {finish_errno_, std::generic_category()};
        return real_->finish();
    }

private:
    std::unique_ptr<PartFile> real_;
    // Bytes that may still pass before write_errno_ takes effect.
    std::size_t left_;
    int write_errno_;
    int finish_errno_;
};

// ENOSPC ends in the same "disk full" error whether it comes from creating, writing or finishing
// the part file. Other error numbers are reported as I/O errors.
TEST_F(ModelStoreTest, StorageErrorsEndTheDownloadAndRemoveThePart) {
    struct Case {
        const char* name;
        // In all three errno fields, 0 means that the step works.
        int open_errno;
        int write_errno;
        int finish_errno;
        AppError expected;
    };
    const Case cases[] = {
        {"disk fills while writing", 0, ENOSPC, 0, AppError(AppError::Kind::ModelDownload, "disk full")},
        {"disk fills while flushing", 0, 0, ENOSPC, AppError(AppError::Kind::ModelDownload, "disk full")},
        {"disk full at creation", ENOSPC, 0, 0, AppError(AppError::Kind::ModelDownload, "disk full")},
        {"other write error", 0, EIO, 0, AppError::from_errno(EIO)},
        {"no permission", EACCES, 0, 0, AppError::io(IoKind::PermissionDenied)},
    };
    publish({{"ggml-a.bin", content_of('d', 500'000)}});
    HttpTestServer server(serve_files());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir());
        // Replaces the way the store opens its part file. It holds the case by reference, which is
        // enough because the store lives only for this round of the loop.
        PartFileOpener opener = [&c](const fs::path& path)
            -> std::expected<std::unique_ptr<PartFile>, std::error_code> {
            if (c.open_errno != 0) return std::unexpected(std::error_code(c.open_errno, std::generic_category()));
            // Creates the real file on disk first, so the empty listing after a write or finish
            // error shows that the store removed something that existed.
            auto real = create_part_file(path);
            if (!real) return std::unexpected(real.error());
            // The limit of 100'000 bytes lies inside the published 500'000, so the write cases
            // fail before the file is complete.
            return std::make_unique<FailingPartFile>(*std::move(real), 100'000, c.write_errno, c.finish_errno);
        };
        ModelStore store(dir(), specs_for(server), opener);
        HttpDownloadSource source(test::direct_network(), test_options());
        auto result = store.download(source, record());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.expected) << result.error().display();
        EXPECT_TRUE(folder_listing().empty());
    }
    EXPECT_EQ(AppError(AppError::Kind::ModelDownload, "disk full").message(),
              "There isn't enough free disk space for the model. Free up some space and try again");
}

TEST_F(ModelStoreTest, CompleteFilesAreKeptAndOnlyMissingOnesFetched) {
    publish({{"ggml-main.bin", content_of('m', 40'000)}, {"ggml-vad.bin", content_of('v', 30'000)}});
    HttpTestServer server(serve_files());
    ModelStore store(dir(), specs_for(server));
    HttpDownloadSource source(test::direct_network(), test_options());
    fs::create_directories(dir());
    // Right size, other bytes: the digest is not checked again.
    test::write_file(dir() / "ggml-main.bin", std::string(40'000, 'x'));
    // One byte short, and a leftover partial file of an interrupted download.
    test::write_file(dir() / "ggml-vad.bin", files_[1].content.substr(1));
    // The name the store itself uses for its part file. The download has to cope with it being
    // there already, and the final listing shows that it is gone.
    test::write_file(dir() / ".ggml-vad.bin.part", "junk");

    auto path = store.download(source, record());
    ASSERT_TRUE(path) << path.error().display();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Only the short file is requested; the main file is accepted by its size alone.
    EXPECT_EQ(requests[0].target, "/models/ggml-vad.bin");
    EXPECT_EQ(test::read_file(dir() / "ggml-main.bin"), std::string(40'000, 'x'));
    EXPECT_EQ(test::read_file(dir() / "ggml-vad.bin"), files_[1].content);
    EXPECT_EQ(folder_listing(), (std::vector<std::string>{"ggml-main.bin", "ggml-vad.bin"}));
    // Files that are already complete count as received from the first event on. The 29'999 bytes
    // of the short file do not count, since that file is fetched again from the start.
    EXPECT_EQ(events_.front().received, 40'000u);
}

TEST_F(ModelStoreTest, AStoreAlreadyCompleteOnlyReportsReady) {
    publish({{"ggml-main.bin", "main"}, {"Model.gguf", "gguf"}});
    HttpTestServer server(serve_files());
    ModelStore store(dir(), specs_for(server));
    HttpDownloadSource source(test::direct_network(), test_options());
    fs::create_directories(dir());
    test::write_file(dir() / "ggml-main.bin", "main");
    test::write_file(dir() / "Model.gguf", "gguf");
    // Belongs to no spec. The download removes it even though there is nothing to fetch.
    test::write_file(dir() / "ggml-medium.bin", "older model");

    auto path = store.download(source, record());
    ASSERT_TRUE(path);
    EXPECT_TRUE(server.requests().empty());
    // A single event and no Downloading before it. The total of 8 is 4 bytes for each of the two
    // files.
    EXPECT_EQ(events_, (std::vector<WhisperDownloadEvent>{{DownloadState::Ready, 8, 8, {}, {}}}));
    // The listing is sorted by byte value, which puts the capital M before the g.
    EXPECT_EQ(folder_listing(), (std::vector<std::string>{"Model.gguf", "ggml-main.bin"}));
}

TEST_F(ModelStoreTest, RemoveObsoleteDeletesOnlyOtherModelFiles) {
    publish({{"ggml-large.bin", "x"}});
    HttpTestServer server(serve_files());
    ModelStore store(dir(), specs_for(server));
    fs::create_directories(dir() / "writer");
    // Has the name of a model file but is a folder, so it has to stay.
    fs::create_directories(dir() / "ggml-folder.bin");
    // Mixes names that match with names that come close. Being hidden does not protect a file:
    // ".part" and ".gguf" are deleted while ".key" stays. The prefix "ggml-" is not enough either,
    // as "ggml-notes.txt" shows.
    for (const char* name : {"ggml-large.bin", "ggml-medium.bin", "old.gguf", ".ggml-medium.bin.part", "notes.txt",
                             ".key", "ggml-notes.txt", ".part", ".gguf"}) {
        test::write_file(dir() / name, "data");
    }
    test::write_file(temp_.path() / "elsewhere.gguf", "data");
    // A link with a matching name is left in place, and so is the file it points to outside the
    // folder.
    fs::create_symlink(temp_.path() / "elsewhere.gguf", dir() / "linked.gguf");

    store.remove_obsolete();
    EXPECT_EQ(folder_listing(), (std::vector<std::string>{".key", "ggml-folder.bin", "ggml-large.bin",
                                                          "ggml-notes.txt", "linked.gguf", "notes.txt", "writer"}));
    EXPECT_TRUE(fs::exists(temp_.path() / "elsewhere.gguf"));
}

TEST_F(ModelStoreTest, ASecondDownloadWhileOneRunsIsBusy) {
    const std::string content = content_of('b', 100'000);
    // The handler waits for this promise, which holds the first download open for as long as the
    // test needs. The future is shared because each call of the handler waits on it.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    HttpTestServer server([&](const CapturedRequest&) {
        released.wait();
        return TestResponse::text(200, content);
    });
    ModelStore store(dir(), {ModelSpec::hosted(server.url("/models"), "ggml-a.bin", sha256_of(content),
                                               content.size())});
    HttpDownloadSource source(test::direct_network(), test_options());

    std::promise<Result<fs::path>> first;
    // Runs the first download on a second thread and passes its result back through a promise,
    // since this thread has to make the competing call meanwhile.
    std::jthread runner([&] { first.set_value(store.download(source, [](const WhisperDownloadEvent&) {})); });
    while (server.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    // The server has seen the request, so the first download is under way, and it cannot finish
    // before release is set.
    EXPECT_EQ(store.status(true).state, ModelState::Downloading);
    // A source of its own, so the refusal comes from the store and not from a source that is in
    // use.
    HttpDownloadSource other(test::direct_network(), test_options());
    auto second = store.download(other, [](const WhisperDownloadEvent&) {});
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), AppError(AppError::Kind::ModelDownloadBusy));
    EXPECT_EQ(second.error().message(), "The model is already downloading");

    release.set_value();
    auto result = first.get_future().get();
    ASSERT_TRUE(result) << result.error().display();
    // Still one request: the refused call fetched nothing and did not disturb the running one.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(store.status(true).state, ModelState::Ready);
}

TEST_F(ModelStoreTest, LinksInPlaceOfTheFolderOrAFileAreRefused) {
    publish({{"ggml-a.bin", "abc"}});
    HttpTestServer server(serve_files());
    HttpDownloadSource source(test::direct_network(), test_options());

    fs::create_directories(temp_.path() / "real");
    // The model folder itself is a link here, to a folder that exists and is empty.
    fs::create_directory_symlink(temp_.path() / "real", dir());
    ModelStore linked_folder(dir(), specs_for(server));
    auto result = linked_folder.download(source, record());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), AppError::io("symlink"));
    EXPECT_EQ(result.error().message(), "symlink");

    // Removes only the link; the folder it pointed to stays.
    fs::remove(dir());
    fs::create_directories(dir());
    // The content and size behind the link are exactly those pinned, so being a link is the only
    // reason for the file to count as missing.
    test::write_file(temp_.path() / "target.bin", "abc");
    fs::create_symlink(temp_.path() / "target.bin", dir() / "ggml-a.bin");
    ModelStore linked_file(dir(), specs_for(server));
    EXPECT_EQ(linked_file.status(true).state, ModelState::Missing);
    result = linked_file.download(source, record());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), AppError::io("symlink"));
    // Both stores used this server, so neither attempt got as far as a request.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ModelStoreTest, DownloadsFollowTheProxyRules) {
    publish({{"ggml-a.bin", content_of('p', 70'000)}});
    HttpTestServer server(serve_files());
    test::ConnectProxy proxy;
    // A name that is not loopback, because the default address would skip the proxy.
    ModelStore store(dir(), specs_for(server, "models.test"));
    HttpDownloadSource source(test::manual_network(test::loopback_proxy("http", proxy.port())), test_options());
    auto path = store.download(source, record());
    ASSERT_TRUE(path) << path.error().display();
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].target, server.url_as("models.test", "/models/ggml-a.bin"));

    // A proxy that cannot be reached is named to the user as it is.
    test::LoopbackListener gone([](int, const test::StopFlag&) {});
    const std::uint16_t port = gone.port();
    gone.stop();
    // Without this, the finished file would satisfy the next store.download() call and the
    // unreachable proxy would never be tried.
    fs::remove_all(dir());
    HttpDownloadSource broken(test::manual_network(test::loopback_proxy("http", port), "u", std::string("hunter2")),
                              test_options());
    auto result = store.download(broken, record());
    ASSERT_FALSE(result);
    const std::string text = "could not reach the proxy 127.0.0.1:" + std::to_string(port) + " (connection refused)";
    EXPECT_EQ(result.error(), AppError(AppError::Kind::ModelDownload, text));
    // Other network failures show the user a general text, but a proxy failure shows its own
    // detail. The exact comparison also shows that the password is not part of it.
    EXPECT_EQ(result.error().message(), text);
    EXPECT_TRUE(folder_listing().empty());
}

TEST(ModelSpecPinned, TranscriptionStoreHoldsTheWhisperAndSileroModels) {
    const auto specs = ModelSpec::pinned_set();
    ASSERT_EQ(specs.size(), 2u);
    EXPECT_EQ(specs[0].name, "ggml-large-v3-turbo-q8_0.bin");
    EXPECT_EQ(specs[1].name, "ggml-silero-v5.1.2.bin");
    test::TempDir temp;
    ModelStore store(temp.path(), specs);
    // The size is the sum over both pinned files, and it is known from the specs without any
    // download.
    EXPECT_EQ(store.status(true), (WhisperStatus{true, ModelState::Missing, 875'073'173, 0}));
    // The part file lies next to its target, with a dot in front of the name and ".part" after it.
    EXPECT_EQ(ModelStore::part_of(temp.path(), specs[1]), temp.path() / ".ggml-silero-v5.1.2.bin.part");
}

TEST(ModelStatusJson, WritesMembersInOrder) {
    // Compares the dumped text and not the parsed values, so the order and spelling of the members
    // are part of what is checked.
    EXPECT_EQ(json::dump_compact(to_json(WhisperStatus{true, ModelState::Downloading, 10, 4})),
              R"({"available":true,"state":"downloading","size":10,"received":4})");
    // The two error members are written as null when there is no error; they are not left out.
    EXPECT_EQ(json::dump_compact(to_json(WhisperDownloadEvent{DownloadState::Ready, 10, 10, {}, {}})),
              R"({"state":"ready","received":10,"total":10,"errorCode":null,"errorMessage":null})");
    // Takes the error, then the bytes received and the total. Both the code and the message in the
    // JSON come from the AppError.
    const auto failed = WhisperDownloadEvent::failed(AppError(AppError::Kind::ModelDownloadBusy), 0, 10);
    EXPECT_EQ(json::dump_compact(to_json(failed)),
              R"({"state":"failed","received":0,"total":10,"errorCode":"model_download_busy",)"
              R"("errorMessage":"The model is already downloading"})");
}

}  // namespace
}  // namespace tolvarin::whisper_model
