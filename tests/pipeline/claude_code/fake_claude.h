#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

// A fake `claude` for the runner's tests: a shell script in a temp folder
// that is put first on PATH. It records its arguments (one file each), its
// environment, its working folder and its input, then prints a scripted
// answer and exits with a scripted code.
namespace tolvarin::test {

class FakeClaude {
public:
    // `body` runs after the recording; by default it prints `answer` and
    // exits with `code`.
    explicit FakeClaude(std::string answer = "{}", int code = 0, std::string body = "")
        : path_(dir_.path() / "bin" / "claude"),
          path_env_("PATH", (dir_.path() / "bin").string() + ":/usr/bin:/bin"),
          home_env_("HOME", (dir_.path() / "home").string()) {
        std::filesystem::create_directories(dir_.path() / "bin");
        std::filesystem::create_directories(dir_.path() / "home");
        std::filesystem::create_directories(dir_.path() / "record");
        write_file(dir_.path() / "answer", answer);
        if (body.empty()) body = "cat '" + (dir_.path() / "answer").string() + "'\nexit " + std::to_string(code) + "\n";
        const std::string rec = (dir_.path() / "record").string();
        write_file(path_, "#!/bin/sh\n"
                          "rec='" + rec + "'\n"
                          "echo $$ > \"$rec/pid\"\n"
                          "printf '%s' \"$#\" > \"$rec/argc\"\n"
                          "i=0\n"
                          "for a in \"$@\"; do i=$((i+1)); printf '%s' \"$a\" > \"$rec/arg$i\"; done\n"
                          "env > \"$rec/env\"\n"
                          "pwd > \"$rec/cwd\"\n"
                          "cat > \"$rec/stdin\"\n" +
                              body);
        ::chmod(path_.c_str(), 0755);
    }

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path folder() const { return dir_.path(); }

    std::vector<std::string> args() const {
        const int n = std::stoi(read_file(record("argc")));
        std::vector<std::string> out;
        for (int i = 1; i <= n; ++i) out.push_back(read_file(record("arg" + std::to_string(i))));
        return out;
    }
    std::string env() const { return read_file(record("env")); }
    std::string cwd() const { return read_file(record("cwd")); }
    std::string input() const { return read_file(record("stdin")); }
    int pid() const { return std::stoi(read_file(record("pid"))); }
    bool ran() const { return std::filesystem::exists(record("argc")); }

private:
    std::filesystem::path record(const std::string& name) const { return dir_.path() / "record" / name; }

    TempDir dir_;
    std::filesystem::path path_;
    ScopedEnv path_env_;
    ScopedEnv home_env_;
};

}  // namespace tolvarin::test
