/*
 * Runs the command driver as a child process through the shell and reads its output back from a
 * file as JSON lines. A one-shot run feeds a request file to standard input and waits for the
 * exit, while a live run writes requests down a pipe and polls the growing output file. The live
 * side numbers its requests, so an answer is found by id wherever it stands in the output.
 */
#include "driver/driver_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "library/import/made_audio.h"

namespace tolvarin::test {
namespace {

constexpr auto kAnswerWait = std::chrono::seconds(60);
constexpr auto kPoll = std::chrono::milliseconds(50);

std::vector<json::Json> read_lines(const std::filesystem::path& file) {
    std::vector<json::Json> lines;
    std::ifstream f(file);
    // A line that does not parse is kept as a JSON string of its raw text, and a file that can't
    // be opened gives an empty list.
    for (std::string line; std::getline(f, line);) lines.push_back(json::parse(line).value_or(json::Json(line)));
    return lines;
}

}  // namespace

std::vector<json::Json> drive(const TempDir& dir, const std::vector<std::string>& requests, const std::string& extra) {
    const auto in = dir / "requests.jsonl";
    const auto out = dir / "answers.jsonl";
    {
        // The stream closes with this block, so the requests are written out before the shell
        // opens the file.
        std::ofstream f(in);
        for (const auto& r : requests) f << r << '\n';
    }
    const std::string command = std::string(TOLVARIN_COMMAND_DRIVER) + " --root " + quoted(dir / "Library") +
                                " --config " + quoted(dir / "config") + " " + extra + " < " + quoted(in) + " > " +
                                quoted(out);
    // Blocks until the driver exits, so the output is complete when read. A nonzero status marks
    // the test failed, but the lines are still returned.
    EXPECT_EQ(std::system(command.c_str()), 0);
    return read_lines(out);
}

std::vector<json::Json> answer_lines(const std::vector<json::Json>& lines) {
    std::vector<json::Json> out;
    for (const auto& l : lines) {
        if (l.contains("answer")) out.push_back(l);
    }
    return out;
}

// The output name differs from the one drive() uses, so a later one-shot run in the same folder
// leaves these lines alone.
LiveDriver::LiveDriver(const TempDir& dir, const std::string& extra_args) : out_(dir / "live-answers.jsonl") {
    const std::string command = std::string(TOLVARIN_COMMAND_DRIVER) + " --root " + quoted(dir / "Library") +
                                " --config " + quoted(dir / "config") + " " + extra_args + " > " + quoted(out_);
    pipe_ = popen(command.c_str(), "w");
}

LiveDriver::~LiveDriver() { close(); }

int LiveDriver::write(const std::string& line, bool wait) {
    auto request = json::parse(line);
    // A refused line uses up no id and sends nothing.
    if (pipe_ == nullptr || !request) {
        ADD_FAILURE() << "cannot send " << line;
        return -1;
    }
    const int id = ++next_id_;
    (*request)["id"] = id;
    if (!wait) (*request)["wait"] = false;
    std::fputs((json::dump_compact(*request) + "\n").c_str(), pipe_);
    // Without the flush the request could stay in the stdio buffer while answer() polls for it
    // until the deadline.
    std::fflush(pipe_);
    return id;
}

json::Json LiveDriver::request(const std::string& line) { return answer(write(line, true)); }

int LiveDriver::send(const std::string& line) { return write(line, false); }

json::Json LiveDriver::answer(int id) {
    return wait_for([id](const json::Json& l) { return l.contains("answer") && l.value("id", -1) == id; },
                    "the answer to request " + std::to_string(id));
}

json::Json LiveDriver::wait_for(const std::function<bool(const json::Json&)>& match, const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
    while (std::chrono::steady_clock::now() < deadline) {
        // Each round reads the file again from its start, so a line that came before the call is
        // found too, and the earliest match wins.
        for (const json::Json& line : lines()) {
            if (match(line)) return line;
        }
        std::this_thread::sleep_for(kPoll);
    }
    ADD_FAILURE() << "no line came for " << what;
    return json::Json(nullptr);
}

std::vector<json::Json> LiveDriver::lines() const { return read_lines(out_); }

int LiveDriver::close() {
    if (pipe_ == nullptr) return -1;
    const int status = pclose(pipe_);
    // Cleared so that the destructor, after an explicit close, does not close the pipe twice.
    pipe_ = nullptr;
    return status;
}

}  // namespace tolvarin::test
