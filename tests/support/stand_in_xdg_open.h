#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tolvarin::test {

// An xdg-open of the test's own, first on PATH for the life of the object,
// that records its argument vector instead of opening anything. Every start
// writes a file of its own, so starts that run at the same time are all
// kept. Without a session bus the opener reveals an item by opening its
// folder, so that goes through here as well.
class StandInXdgOpen {
public:
    explicit StandInXdgOpen(const std::filesystem::path& dir)
        : dir_(dir),
          path_("PATH", (dir / "bin").string() + ":" + std::getenv("PATH")),
          no_bus_("DBUS_SESSION_BUS_ADDRESS", std::nullopt) {
        std::filesystem::create_directories(dir / "bin");
        std::filesystem::create_directories(dir / "starts");
        const std::string starts = (dir / "starts").string();
        const std::filesystem::path script = dir / "bin" / "xdg-open";
        write_file(script, "#!/bin/sh\n"
                           "out='" + starts + "'/$$\n"
                           "for arg in \"$@\"; do printf '%s\\n' \"$arg\"; done > \"$out.partial\"\n"
                           "mv \"$out.partial\" \"$out\"\n");
        chmod(script.c_str(), 0755);
    }

    // The argument vectors of the starts finished so far, sorted.
    std::vector<std::vector<std::string>> starts() const {
        std::vector<std::vector<std::string>> out;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir_ / "starts", ec)) {
            if (entry.path().extension() == ".partial") continue;
            std::vector<std::string> args;
            std::istringstream in(read_file(entry.path()));
            for (std::string line; std::getline(in, line);) args.push_back(line);
            out.push_back(std::move(args));
        }
        std::ranges::sort(out);
        return out;
    }

    // Waits up to five seconds for `count` finished starts; the starts then.
    std::vector<std::vector<std::string>> wait_starts(std::size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (starts().size() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return starts();
    }

private:
    std::filesystem::path dir_;
    ScopedEnv path_;
    ScopedEnv no_bus_;
};

}  // namespace tolvarin::test
