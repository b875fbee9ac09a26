// A stand-in for llama-server in the local writer's tests: it takes the
// writer's command line, reads the key file, announces its port in its log
// like the real server, answers /health with 503 while "loading" and then
// 200, and answers /v1/chat/completions with scripted answers, refusing a
// request without the right bearer key. It runs until it is killed.
//
// Environment:
//   FAKE_LLAMA_RECORD   file to append what it saw to, one "what value" line
//                       per item: "pid", "arg", "key", "key-mode",
//                       "request" (method, target, Authorization and
//                       Content-Type) and "body"
//   FAKE_LLAMA_MODE     "serve" (default), "exit" (exit 1 at once),
//                       "exit-after-port" (announce, then exit), "silent"
//                       (never announce) or "never-healthy"
//   FAKE_LLAMA_LOADING  how many /health requests get 503 first (default 2)
//   FAKE_LLAMA_ANSWERS  a JSON array of {"status": n, "body": text}: the
//                       answers to the chat requests in turn, the last one
//                       repeated

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/http_test_server.h"

namespace {

using tolvarin::test::CapturedRequest;
using tolvarin::test::HttpTestServer;
using tolvarin::test::TestResponse;

std::mutex record_mutex;

void record(const std::string& what, const std::string& value) {
    const char* path = std::getenv("FAKE_LLAMA_RECORD");
    if (path == nullptr) return;
    std::lock_guard lock(record_mutex);
    std::ofstream out(path, std::ios::app);
    // Values are kept on one line each.
    std::string flat = value;
    for (char& c : flat) {
        if (c == '\n') c = ' ';
    }
    out << what << ' ' << flat << '\n';
}

std::string env_or(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : fallback;
}

void log_line(const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

struct Answer {
    int status = 200;
    std::string body;
};

std::vector<Answer> scripted_answers() {
    std::vector<Answer> answers;
    const char* path = std::getenv("FAKE_LLAMA_ANSWERS");
    if (path == nullptr) return answers;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const nlohmann::json list = nlohmann::json::parse(text.str(), nullptr, false);
    if (!list.is_array()) return answers;
    for (const auto& a : list) answers.push_back({a.value("status", 200), a.value("body", std::string())});
    return answers;
}

[[noreturn]] void wait_to_be_killed() {
    for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
    record("pid", std::to_string(getpid()));
    std::string key_file;
    for (int i = 1; i < argc; ++i) {
        record("arg", argv[i]);
        if (std::string(argv[i]) == "--api-key-file" && i + 1 < argc) key_file = argv[i + 1];
    }
    std::ifstream key_in(key_file);
    std::string key;
    std::getline(key_in, key, '\0');
    if (!key_in.eof() && !key_in.good()) {
        log_line("error: cannot read the key file");
        return 2;
    }
    struct stat st {};
    if (::stat(key_file.c_str(), &st) == 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%o", st.st_mode & 07777);
        record("key-mode", mode);
    }
    record("key", key);

    const std::string mode = env_or("FAKE_LLAMA_MODE", "serve");
    log_line("main: loading model");
    if (mode == "exit") return 1;
    if (mode == "silent") wait_to_be_killed();

    const int loading = std::atoi(env_or("FAKE_LLAMA_LOADING", "2").c_str());
    const std::vector<Answer> answers = scripted_answers();
    std::mutex state_mutex;
    int health_requests = 0;
    std::size_t chat_requests = 0;

    HttpTestServer server([&](const CapturedRequest& request) {
        record("request", request.method + " " + request.target + " auth=" + request.header("Authorization") +
                              " type=" + request.header("Content-Type"));
        std::lock_guard lock(state_mutex);
        if (request.target == "/health") {
            const bool ready = mode != "never-healthy" && health_requests >= loading;
            ++health_requests;
            if (!ready) return TestResponse::text(503, R"({"error":{"code":503,"message":"Loading model"}})");
            return TestResponse::text(200, R"({"status":"ok"})");
        }
        if (request.target == "/v1/chat/completions") {
            record("body", request.body);
            if (request.header("Authorization") != "Bearer " + key)
                return TestResponse::text(401, R"({"error":{"code":401,"message":"Invalid API Key"}})");
            log_line("slot launch_slot_: id  0 | task " + std::to_string(chat_requests));
            if (answers.empty()) return TestResponse::text(500, "no answers scripted");
            const Answer& a = answers[std::min(chat_requests, answers.size() - 1)];
            ++chat_requests;
            return TestResponse::text(a.status, a.body);
        }
        return TestResponse::text(404, R"({"error":{"code":404,"message":"File Not Found"}})");
    });

    // A line that is not UTF-8 and a look-alike without a port come first:
    // neither may stop the writer from finding the real announcement.
    log_line("build: \xff\xfe model name");
    log_line("main: HTTP server is listening on http://127.0.0.1:0");
    log_line("main: server is listening on http://127.0.0.1:" + std::to_string(server.port()) +
             " - starting the main loop");
    if (mode == "exit-after-port") {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return 1;
    }
    wait_to_be_killed();
}
