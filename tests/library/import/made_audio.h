#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Audio files made at test time with the ffmpeg command-line tool, so every
// container and codec is the real thing.
namespace tolvarin::test {

inline std::string quoted(const std::filesystem::path& path) {
    std::string out = "'";
    for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs ffmpeg with `args` (inputs and options) writing `out`.
inline std::filesystem::path ffmpeg(const std::filesystem::path& out, const std::string& args) {
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " " + quoted(out);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return out;
}

// A tone input of `seconds` at `rate` Hz.
inline std::string tone(int rate, double seconds, int frequency = 440) {
    return "-f lavfi -i sine=frequency=" + std::to_string(frequency) + ":sample_rate=" + std::to_string(rate) +
           ":duration=" + std::to_string(seconds);
}

}  // namespace tolvarin::test
