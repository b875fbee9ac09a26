/*
 * Tests the local writer at two levels. First ask() is called alone, against a canned HTTP server
 * or a client that fails; then transform() runs whole, with a fake llama-server as a real child
 * process. That process is steered by environment variables and files in the fixture's temporary
 * folder, and it writes what it saw to a record there. A test therefore sets answers and mode
 * first, runs the writer, and then reads the record, the remaining key files and the process
 * state.
 */
#include "pipeline/local/local_transformer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <thread>

#include "pipeline/http/curl_http_client.h"
#include "pipeline/local/chat_body.h"
#include "pipeline/local/process_launcher.h"
#include "pipeline/local/server_args.h"
#include "pipeline/net/net_test_helpers.h"
#include "pipeline/writers/request_body.h"
#include "support/http_test_server.h"
#include "support/process_ended.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tolvarin::pipeline {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using local::Answer;

// Builds the reply in the shape ask() reads: the text in choices[0].message.content and the reason
// for ending beside it. A finish of "length" is what ask() reports as a cut answer.
std::string completion(std::string_view content, std::string_view finish = "stop") {
    json::Json body = {{"choices", json::Json::array({{{"index", 0},
                                                       {"message", {{"role", "assistant"}, {"content", content}}},
                                                       {"finish_reason", finish}}})}};
    return body.dump();
}

std::shared_ptr<http::HttpClient> loopback_client() {
    return std::make_shared<http::BlockingHttpClient>(test::direct_network());
}

// ---- One request ----

TEST(LocalTransformerAsk, ReadsTheAnswerOrTheFailure) {
    struct Case {
        const char* name;
        test::TestResponse response;
        std::expected<Answer, std::string> expected;  // the answer, or the WriterFailed text
    };
    auto failed = [](std::string text) { return std::unexpected(std::move(text)); };
    // "malformed answer" means no first choice could be read; "empty answer" means there was one,
    // but its content is missing, null or only whitespace. Whitespace around real text is kept, as
    // " x " shows. For error statuses the word "context" in error.message is matched in either
    // case and picks the advice about length; a message that is not a string falls back to the
    // status number.
    const Case cases[] = {
        {"answer", test::TestResponse::text(200, completion("# Doc\n")), Answer{"# Doc\n", false}},
        {"cut by length", test::TestResponse::text(200, completion("# Do", "length")), Answer{"# Do", true}},
        {"other status of success", test::TestResponse::text(201, completion(" x ")), Answer{" x ", false}},
        {"no choices", test::TestResponse::text(200, R"({"choices":[]})"), failed("malformed answer")},
        {"choices not a list", test::TestResponse::text(200, R"({"choices":{}})"), failed("malformed answer")},
        {"not JSON", test::TestResponse::text(200, "<html>"), failed("malformed answer")},
        {"null content", test::TestResponse::text(200, R"({"choices":[{"message":{"content":null}}]})"),
         failed("empty answer")},
        {"no message", test::TestResponse::text(200, R"({"choices":[{"finish_reason":"stop"}]})"),
         failed("empty answer")},
        {"blank content", test::TestResponse::text(200, completion(" \n\t ")), failed("empty answer")},
        {"context exceeded", test::TestResponse::text(400, R"({"error":{"message":"the request exceeds the available context size"}})"),
         failed("the transcript is too long for this computer's writer; choose another writer in Settings")},
        {"context in capitals", test::TestResponse::text(500, R"({"error":{"code":500,"message":"CONTEXT shift is disabled"}})"),
         failed("the transcript is too long for this computer's writer; choose another writer in Settings")},
        {"other error", test::TestResponse::text(503, R"({"error":{"message":"Loading model"}})"), failed("HTTP 503")},
        {"error without JSON", test::TestResponse::text(500, "oops"), failed("HTTP 500")},
        {"message not a string", test::TestResponse::text(400, R"({"error":{"message":["context"]}})"),
         failed("HTTP 400")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::HttpTestServer server(c.response);
        // ask() is given the URL and the key directly, so no engine is launched: the launcher can
        // be null and the two paths need not exist.
        LocalTransformer writer(LocalConfig::defaults("engine", "model.gguf"), loopback_client(), nullptr);

        auto answer = writer.ask(server.url(), "k3y", "Summarise.", "Transcript.", false);

        if (c.expected) {
            ASSERT_TRUE(answer.has_value()) << answer.error().display();
            EXPECT_EQ(answer->text, c.expected->text);
            EXPECT_EQ(answer->cut, c.expected->cut);
        } else {
            ASSERT_FALSE(answer.has_value());
            EXPECT_EQ(answer.error().code(), "writer_failed");
            EXPECT_EQ(answer.error().text(), c.expected.error());
        }
    }
}

// Answers every request with one transport failure and keeps the request.
class FailingClient final : public http::HttpClient {
public:
    explicit FailingClient(http::HttpError error) : error_(std::move(error)) {}
    std::expected<http::HttpResponse, http::HttpError> send(const http::HttpRequest& request) override {
        // Stored as a copy before the failure is returned, so the test can inspect a request whose
        // sending failed.
        requests.push_back(request);
        return std::unexpected(error_);
    }
    std::vector<http::HttpRequest> requests;

private:
    http::HttpError error_;
};

TEST(LocalTransformerAsk, SendsOneChatRequestAndNamesTransportFailures) {
    struct Case {
        const char* name;
        http::HttpError error;
        std::string text;
    };
    // Only a timeout has its own wording. Other transport failures share one text, and their
    // detail, such as "Connection refused", does not reach the message.
    const Case cases[] = {
        {"timeout", http::HttpError::timeout(), "no answer within 30 min"},
        {"transport", http::HttpError::failed("Connection refused"), "the engine stopped answering"},
        {"proxy", http::HttpError::proxy("the proxy is down"), "the engine stopped answering"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new client for each case starts with an empty list, so the size of 1 checked below
        // also shows that ask() does not repeat a failed request.
        auto client = std::make_shared<FailingClient>(c.error);
        const LocalConfig config = LocalConfig::defaults("engine", "model.gguf");
        LocalTransformer writer(config, client, nullptr);

        auto answer = writer.ask("http://127.0.0.1:5000", "k3y", "Summarise.", "Transcript.", true);

        ASSERT_FALSE(answer.has_value());
        // message() is the full sentence with its prefix, while text(), used in the test above, is
        // the bare reason after it.
        EXPECT_EQ(answer.error().message(), "Writing on this computer failed: " + c.text);
        ASSERT_EQ(client->requests.size(), 1u);
        const http::HttpRequest& r = client->requests[0];
        EXPECT_EQ(r.method, http::HttpMethod::Post);
        EXPECT_EQ(r.url, "http://127.0.0.1:5000/v1/chat/completions");
        EXPECT_EQ(r.headers, (std::vector<http::Header>{{"Authorization", "Bearer k3y"},
                                                        {"Content-Type", "application/json"}}));
        EXPECT_EQ(r.body, *serialize_body(local::build_body("Summarise.", "Transcript.", config, true)));
        // 1800 s are the 30 minutes named in the timeout text; the two have to change together.
        EXPECT_EQ(r.timeout, std::chrono::nanoseconds(1800s));
    }
}

// ---- Whole runs with the fake llama-server ----

// What the fake server recorded, item by item.
struct ServerRecord {
    // Names such as "arg", "request" and "body" occur many times. A multimap keeps equal keys in
    // the order of insertion, so all() returns them in file order, which the comparison of whole
    // argument lists relies on.
    std::multimap<std::string, std::string> items;

    // Each line is a name, a blank and a value, split at the first blank because values hold
    // blanks themselves. A file that does not exist yet gives an empty record, so tests can poll
    // while the engine is still starting.
    static ServerRecord read(const fs::path& file) {
        ServerRecord record;
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t space = line.find(' ');
            record.items.emplace(line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1));
        }
        return record;
    }
    std::vector<std::string> all(const std::string& what) const {
        std::vector<std::string> out;
        auto [from, to] = items.equal_range(what);
        for (auto it = from; it != to; ++it) out.push_back(it->second);
        return out;
    }
    // Gives the first value of that name, or "" if there is none, so a record holding two runs
    // would answer with the earlier one.
    std::string one(const std::string& what) const {
        auto values = all(what);
        return values.empty() ? "" : values.front();
    }
    std::size_t count_requests(std::string_view target) const {
        std::size_t n = 0;
        // The blank after the target keeps "/health" from matching a longer path that begins the
        // same way. Each match adds 1.
        for (const std::string& r : all("request")) n += r.find(std::string(target) + " ") != std::string::npos;
        return n;
    }
};

class LocalWriterRun : public testing::Test {
protected:
    LocalWriterRun()
        : record_env_("FAKE_LLAMA_RECORD", (dir_ / "record.txt").string()),
          answers_env_("FAKE_LLAMA_ANSWERS", (dir_ / "answers.json").string()) {
        fs::create_directories(dir_ / "models" / "writer");
        // The file has to exist, since the writer refuses to start without its model; the fake
        // engine needs no real content.
        test::write_file(model(), "GGUF");
    }

    fs::path model() const { return dir_ / "models" / "writer" / "model.gguf"; }

    // Writes the replies for the chat requests in the order they are to be given. Call it before
    // run(); a further call replaces the list.
    void answers(const std::vector<std::pair<int, std::string>>& list) {
        json::Json array = json::Json::array();
        for (const auto& [status, body] : list) array.push_back({{"status", status}, {"body", body}});
        test::write_file(dir_ / "answers.json", array.dump());
    }

    LocalConfig config() const { return LocalConfig::defaults(TOLVARIN_FAKE_LLAMA_SERVER, model()); }

    // Each call builds its own writer and launcher, so two runs in one test share only the folder
    // and the environment.
    Result<std::string> run(LocalConfig c) {
        LocalTransformer writer(std::move(c), loopback_client(), std::make_shared<local::ProcessLauncher>());
        return writer.transform("Summarise.", "Alice: hello");
    }
    Result<std::string> run() { return run(config()); }

    ServerRecord record() const { return ServerRecord::read(dir_ / "record.txt"); }

    std::vector<fs::path> key_files() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir_ / "models" / "writer")) {
            // Matches by prefix alone, so a file that merely looks like a key file is listed too.
            if (e.path().filename().string().starts_with(".writer-key-")) out.push_back(e.path());
        }
        return out;
    }

    // Signal 0 delivers nothing and only asks whether the process exists. An ended child that
    // nobody has waited for still exists as a zombie, so ESRCH also shows that the writer reaped
    // its engine. With no recorded pid the answer is true, so a test that needs proof of a start
    // must check the pid as well.
    bool server_gone() const {
        const std::string pid = record().one("pid");
        if (pid.empty()) return true;
        return ::kill(std::stoi(pid), 0) == -1 && errno == ESRCH;
    }

    // Has to stay the first member: members are initialised in the order of declaration, and both
    // environment settings build their paths from this folder.
    test::TempDir dir_;
    test::ScopedEnv record_env_;
    test::ScopedEnv answers_env_;
};

TEST_F(LocalWriterRun, StartsTheEngineWaitsForItAndStopsItAfterwards) {
    answers({{200, completion("# Summary\n")}});

    auto document = run();

    ASSERT_TRUE(document.has_value()) << document.error().display();
    EXPECT_EQ(*document, "# Summary\n");
    const ServerRecord r = record();
    const std::vector<std::string> args = r.all("arg");
    // Asserted before args[7] is read. That element is the value after "--api-key-file".
    ASSERT_EQ(args.size(), 19u);
    const fs::path key_file = args[7];
    EXPECT_EQ(key_file.parent_path(), dir_ / "models" / "writer");
    EXPECT_EQ(args, local::server_args(config(), key_file));
    // The key reached the engine through a private file, which is gone now.
    const std::string key = r.one("key");
    EXPECT_EQ(key.size(), 48u);
    EXPECT_EQ(r.one("key-mode"), "600");
    EXPECT_TRUE(key_files().empty());
    // Loading: two answers of 503 before the 200, then one chat request
    // with the bearer key.
    EXPECT_EQ(r.count_requests("/health"), 3u);
    EXPECT_EQ(r.all("request").back(),
              "POST /v1/chat/completions auth=Bearer " + key + " type=application/json");
    ASSERT_EQ(r.all("body").size(), 1u);
    EXPECT_EQ(r.one("body"), *serialize_body(local::build_body("Summarise.", "Alice: hello", config(), false)));
    EXPECT_TRUE(server_gone());
}

TEST_F(LocalWriterRun, EveryRunHasItsOwnKey) {
    answers({{200, completion("Doc")}});
    ASSERT_TRUE(run().has_value());
    const std::string first = record().one("key");
    // one() returns the first key in the record, so the first run's entry has to be gone before
    // the second key is compared with it.
    fs::remove(dir_ / "record.txt");
    ASSERT_TRUE(run().has_value());
    EXPECT_NE(record().one("key"), first);
}

TEST_F(LocalWriterRun, CutAnswerIsAskedAgainWithDrySampling) {
    // The finish of "length" on the first reply is what leads to the second request. The first
    // text is dropped, not joined to the second.
    answers({{200, completion("First try", "length")}, {200, completion("Second try\n")}});

    auto document = run();

    ASSERT_TRUE(document.has_value()) << document.error().display();
    EXPECT_EQ(*document, "Second try\n");
    const std::vector<std::string> bodies = record().all("body");
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0].find("dry_"), std::string::npos);
    EXPECT_EQ(bodies[1], *serialize_body(local::build_body("Summarise.", "Alice: hello", config(), true)));
    EXPECT_TRUE(server_gone());
}

TEST_F(LocalWriterRun, AnswerCutTwiceLosesItsLoopAndGetsANote) {
    struct Case {
        const char* name;
        std::string second;
        std::string kept;
    };
    // Both replies are cut, so the second one is repaired instead of asked for again. In the first
    // row find_loop() points at "Step 2", everything before that stays, and the line break left at
    // the end goes too, giving "Intro\nStep 1: go".
    const Case cases[] = {
        {"loop removed", "Intro\nStep 1: go\nStep 2: go\nStep 3: go\nStep 4: go\nStep 5: g", "Intro\nStep 1: go"},
        {"no loop: all of it, trailing blanks dropped", "Some text \t\n\n", "Some text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answers({{200, completion("cut", "length")}, {200, completion(c.second, "length")}});

        auto document = run();

        ASSERT_TRUE(document.has_value()) << document.error().display();
        const std::string note = "\n\n" + std::string(local::kLoopNote);
        // Two line breaks and 160 bytes of note. The size is pinned because the check below uses
        // the constant itself and would not notice a change in it.
        EXPECT_EQ(note.size(), 162u);
        EXPECT_EQ(*document, c.kept + note);
    }
}

TEST_F(LocalWriterRun, EngineThatStopsWhileLoadingFailsAndCleansUp) {
    // Never healthy before it goes, however slowly the test machine runs.
    test::ScopedEnv loading("FAKE_LLAMA_LOADING", "1000000");
    for (const char* mode : {"exit", "exit-after-port"}) {
        SCOPED_TRACE(mode);
        test::ScopedEnv env("FAKE_LLAMA_MODE", mode);

        auto document = run();

        ASSERT_FALSE(document.has_value());
        EXPECT_EQ(document.error().message(),
                  "Writing on this computer failed: the engine stopped while loading the model");
        EXPECT_TRUE(key_files().empty());
    }
}

TEST_F(LocalWriterRun, ModelThatNeverLoadsTimesOutAndTheEngineIsKilled) {
    for (const char* mode : {"silent", "never-healthy"}) {
        SCOPED_TRACE(mode);
        // On the first round there is no record, and remove() then just returns false. On the
        // second it clears the old pid, so the checks below concern this round's engine.
        fs::remove(dir_ / "record.txt");
        test::ScopedEnv env("FAKE_LLAMA_MODE", mode);
        LocalConfig c = config();
        // Short, because the test waits it out in full for both modes. The number also appears in
        // the expected error text.
        c.load_timeout = 1s;

        auto document = run(c);

        ASSERT_FALSE(document.has_value());
        EXPECT_EQ(document.error().text(), "the model did not load within 1 s");
        EXPECT_TRUE(key_files().empty());
        // server_gone() is also true when no pid was recorded, so this line shows that an engine
        // really ran before it was stopped.
        EXPECT_FALSE(record().one("pid").empty());
        EXPECT_TRUE(server_gone());
    }
}

TEST_F(LocalWriterRun, ErrorAnswerStopsTheEngine) {
    // The same mapping to advice as in the ask() table, here through a whole run, where the
    // failure must still lead to the engine being stopped.
    answers({{400, R"({"error":{"message":"request (40000 tokens) exceeds the available context size"}})"}});

    auto document = run();

    ASSERT_FALSE(document.has_value());
    EXPECT_EQ(document.error().text(),
              "the transcript is too long for this computer's writer; choose another writer in Settings");
    EXPECT_TRUE(server_gone());
}

TEST_F(LocalWriterRun, NothingStartsWithoutTheModel) {
    fs::remove(model());

    auto document = run();

    ASSERT_FALSE(document.has_value());
    EXPECT_EQ(document.error().code(), "writer_model_missing");
    // The engine writes this file, so its absence shows that the model was checked before a
    // process was started.
    EXPECT_FALSE(fs::exists(dir_ / "record.txt"));
}

TEST_F(LocalWriterRun, EngineThatCannotStartIsNamedAndLeavesNoKey) {
    LocalConfig c = config();
    c.engine = dir_ / "no-llama-server";

    auto document = run(c);

    ASSERT_FALSE(document.has_value());
    EXPECT_EQ(document.error().text(), "could not start the engine (entity not found)");
    EXPECT_TRUE(key_files().empty());
}

TEST_F(LocalWriterRun, MissingModelFolderIsCreatedForTheKeyFile) {
    answers({{200, completion("Doc")}});
    LocalConfig c = config();
    // Neither "keys" nor "here" exists, so the writer has to create the parents as well. The model
    // itself stays in its usual place; only the folder for the key file moves.
    c.model_dir = dir_ / "keys" / "here";

    ASSERT_TRUE(run(c).has_value());

    EXPECT_TRUE(fs::is_directory(c.model_dir));
    EXPECT_EQ(fs::path(record().all("arg")[7]).parent_path(), c.model_dir);
}

// An end of the program that leaves the job running (it cannot wait for
// it) ends the engine while the model loads, and removes its key file at
// once, without the job's help.
TEST_F(LocalWriterRun, AnEndThatCannotWaitEndsTheEngineAndRemovesItsKey) {
    test::ScopedEnv env("FAKE_LLAMA_MODE", "never-healthy");
    LocalConfig c = config();
    c.load_timeout = 60s;
    auto children = std::make_shared<process::LiveChildren>();
    // The launcher and the writer get the same LiveChildren object. Through it end_all() reaches
    // both the engine's process and the key file.
    LocalTransformer writer(c, loopback_client(), std::make_shared<local::ProcessLauncher>(children), children);
    // A placeholder until the job assigns its result. It is read only after join(), so the two
    // threads do not touch it at the same time.
    Result<std::string> document = fail(AppError::io("not run"));
    std::thread job([&] { document = writer.transform("Summarise.", "Alice: hello"); });
    // Loading: the engine has read its key.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Waits for both signs: the key in the record shows that the engine has read it, and the file
    // shows that there is something to remove. The deadline keeps a broken start from hanging the
    // test.
    while ((record().one("key").empty() || key_files().empty()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    const std::string pid = record().one("pid");
    ASSERT_FALSE(pid.empty());
    ASSERT_EQ(key_files().size(), 1u);

    children->end_all();

    // Checked before join(), so the removal has to be the work of end_all() and not of the job's
    // own clean-up.
    EXPECT_TRUE(key_files().empty());
    EXPECT_TRUE(test::process_ended(std::stoi(pid)));
    job.join();
    ASSERT_FALSE(document.has_value());
    // To the job this looks like an engine that ended by itself while loading, hence the same text
    // as in that test.
    EXPECT_EQ(document.error().text(), "the engine stopped while loading the model");
}

// A program killed while its engine loads runs nothing any more, its key
// file's removal included; the engine dies with it. The next writer run
// removes that file. A key file of a process that still runs stays, and so
// does a file that only looks like one.
TEST_F(LocalWriterRun, ARunRemovesTheKeysOfProgramsThatAreGone) {
    pid_t program = -1;
    {
        // The mode is set only within this block. The forked copy takes it along, while the run at
        // the end of the test gets the normal engine again.
        test::ScopedEnv env("FAKE_LLAMA_MODE", "never-healthy");
        program = ::fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            // A copy of this test that only ever ends by the kill.
            LocalConfig c = config();
            // Far longer than the 60 s the parent waits below, so the copy is still loading when
            // it is killed.
            c.load_timeout = 600s;
            auto children = std::make_shared<process::LiveChildren>();
            LocalTransformer writer(c, loopback_client(), std::make_shared<local::ProcessLauncher>(children),
                                    children);
            (void)writer.transform("Summarise.", "Alice: hello");
            // Ends without running destructors, so the copy cannot delete the temporary folder it
            // shares with the parent, nor go on into the remaining tests.
            _exit(0);
        }
    }
    // A key file's name carries the id of the program that made it, followed by a dash. A later
    // run can tell from it whose key it was.
    const std::string prefix = ".writer-key-" + std::to_string(program) + "-";
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while ((record().one("key").empty() || key_files().empty()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    const std::string engine = record().one("pid");
    ASSERT_EQ(::kill(program, SIGKILL), 0);
    // Besides confirming the end, this reaps the program. Until then its id would still belong to
    // an existing process, and its key would not count as left behind.
    ASSERT_EQ(::waitpid(program, nullptr, 0), program);
    ASSERT_FALSE(engine.empty());
    EXPECT_TRUE(test::process_ended(std::stoi(engine)));
    ASSERT_EQ(key_files().size(), 1u);
    const fs::path left = key_files().front();
    ASSERT_TRUE(left.filename().string().starts_with(prefix)) << left;

    const fs::path folder = dir_ / "models" / "writer";
    // The parent of the test process is a handy id of another program that is running, so a key
    // file bearing it has to survive the run.
    const fs::path running = folder / (".writer-key-" + std::to_string(::getppid()) + "-0123abcd");
    // Has the prefix but no process id after it, so it must not be taken for a key.
    const fs::path not_a_key = folder / ".writer-key-notes";
    test::write_file(running, "a key of a program that runs");
    test::write_file(not_a_key, "kept");
    fs::remove(dir_ / "record.txt");
    answers({{200, completion("Doc")}});

    ASSERT_TRUE(run().has_value());

    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(not_a_key));
}

}  // namespace
}  // namespace tolvarin::pipeline
