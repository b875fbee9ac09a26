#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "support/temp_dir.h"

namespace tolvarin::test {

// Runs the driver over the requests, on "Library" and "config" in `dir`, with
// `extra` arguments; its output lines, parsed.
std::vector<json::Json> drive(const TempDir& dir, const std::vector<std::string>& requests,
                              const std::string& extra = "");

// The answer lines among `lines`, in order.
std::vector<json::Json> answer_lines(const std::vector<json::Json>& lines);

// A driver that stays up between requests, for waiting on work it runs in the
// background: requests go down a pipe, answers and events are read back from
// its output file as they appear. Each request is sent with an id of its own
// and its answer is found by it.
class LiveDriver {
public:
    LiveDriver(const TempDir& dir, const std::string& extra_args);
    ~LiveDriver();
    LiveDriver(const LiveDriver&) = delete;
    LiveDriver& operator=(const LiveDriver&) = delete;

    // Sends one request and waits (bounded) for its answer line.
    json::Json request(const std::string& line);
    // Sends one request that the driver does not wait for before reading the
    // next; its id, for answer().
    int send(const std::string& line);
    // Waits (bounded) for the answer to the request of that id.
    json::Json answer(int id);
    // Waits (bounded) for the first output line that `match` accepts.
    json::Json wait_for(const std::function<bool(const json::Json&)>& match, const std::string& what);
    // Every output line so far, parsed.
    std::vector<json::Json> lines() const;

    // Ends the input; the driver's exit status.
    int close();

private:
    int write(const std::string& line, bool wait);

    std::filesystem::path out_;
    FILE* pipe_ = nullptr;
    int next_id_ = 0;
};

}  // namespace tolvarin::test
