#pragma once

#include <array>
#include <cstdio>
#include <string>

namespace tolvarin::test {

// What a shell command prints on its standard output; nothing when it cannot
// be started.
inline std::string command_output(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
    ::pclose(pipe);
    return out;
}

}  // namespace tolvarin::test
