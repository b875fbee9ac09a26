#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace tolvarin::pipeline::claude_code {

// A finished run of the command-line tool.
struct CliOutput {
    std::string stdout_bytes;  // everything it wrote to standard output
    std::string stderr_bytes;  // everything it wrote to standard error
    bool exited = false;       // it ended by exiting, not by a signal
    std::int32_t code = 0;     // the exit code when `exited`
    bool success = false;      // it exited with code 0
};

// Why a run has no output.
struct CliError {
    enum class Kind {
        NotFound,  // no executable `claude` was found
        Spawn,     // it could not be started or its status not read
        Timeout,   // it did not end within the time-out (it was killed)
    };
    Kind kind = Kind::NotFound;
    std::string text;  // for Spawn: the short description of the system error

    friend bool operator==(const CliError&, const CliError&) = default;
};

// Runs the command-line tool once: the arguments, a text for its standard
// input, and a time-out. Safe to call from several job threads at once.
class CliRunner {
public:
    virtual ~CliRunner() = default;
    virtual std::expected<CliOutput, CliError> run(const std::vector<std::string>& args, const std::string& input,
                                                   std::chrono::nanoseconds timeout) = 0;
};

}  // namespace tolvarin::pipeline::claude_code
