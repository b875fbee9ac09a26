// Start-up of the desktop program on a private X server: the time from the
// program's entry to its main loop's first idle moment after the setup
// step, and the memory of all its processes (the program, its web process
// and network process) once the six pages have loaded.
//
// Leaves out: the process start before main (loading the libraries), the
// web process's own start and page loads (they run beside the main loop),
// and the X server and the session bus, which a desktop already has. Each
// run starts from a fresh home folder, so every run is a first run with the
// welcome window.
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/private_session_bus.h"
#include "support/temp_dir.h"
#include "support/xvfb_session.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using tolvarin::test::PrivateSessionBus;
using tolvarin::test::TempDir;
using tolvarin::test::XvfbSession;

constexpr int kRuns = 5;
// Long enough for the web process to load and draw every page.
constexpr auto kSettle = 4s;

std::map<pid_t, pid_t> parents() {
    std::map<pid_t, pid_t> out;
    DIR* proc = opendir("/proc");
    if (!proc) return out;
    while (dirent* e = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        char state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        out[pid] = ppid;
    }
    closedir(proc);
    return out;
}

std::set<pid_t> with_descendants(pid_t root) {
    std::set<pid_t> all{root};
    const auto tree = parents();
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, ppid] : tree)
            if (all.contains(ppid) && all.insert(pid).second) grew = true;
    }
    return all;
}

// kB of one field of a /proc file ("VmRSS:", "Pss:").
long field_kb(const std::string& file, const std::string& name) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(name)) return std::atol(line.c_str() + name.size());
    return 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Run {
    double idle_ms = -1;
    double rss_mb = 0;
    double pss_mb = 0;
    int processes = 0;
    std::string breakdown;  // "name PSS MB" per process
};

std::string process_name(const std::string& base) {
    std::ifstream in(base + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

Run one_run(const std::string& program) {
    XvfbSession xvfb(1280, 800);
    PrivateSessionBus bus;
    TempDir dir;
    const auto home = dir / "home";
    std::filesystem::create_directories(home / "Documents");
    const auto log = dir / "log";

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        if (entry.starts_with("DISPLAY=") || entry.starts_with("DBUS_SESSION_BUS_ADDRESS=") ||
            entry.starts_with("HOME=") || entry.starts_with("XDG_"))
            continue;
        env.emplace_back(*e);
    }
    for (std::string extra : {"DISPLAY=" + xvfb.display(), "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                              "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                              "XDG_DATA_HOME=" + (home / ".local/share").string(),
                              "XDG_CACHE_HOME=" + (home / ".cache").string(), std::string("XDG_SESSION_TYPE=x11"),
                              std::string("TOLVARIN_STARTUP_TIMING=1"),
                              std::string("WEBKIT_DISABLE_COMPOSITING_MODE=1"), std::string("NO_AT_BRIDGE=1")})
        env.push_back(extra);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    Run run;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) return run;
    posix_spawn_file_actions_destroy(&actions);

    std::this_thread::sleep_for(kSettle);
    for (pid_t p : with_descendants(pid)) {
        const std::string base = "/proc/" + std::to_string(p);
        const long rss = field_kb(base + "/status", "VmRSS:");
        if (rss == 0) continue;  // a sandbox helper without memory of its own
        const double pss = field_kb(base + "/smaps_rollup", "Pss:") / 1024.0;
        run.rss_mb += rss / 1024.0;
        run.pss_mb += pss;
        ++run.processes;
        char line[128];
        std::snprintf(line, sizeof line, "  %-20s RSS %6.1f MB  PSS %6.1f MB\n", process_name(base).c_str(), rss / 1024.0,
                      pss);
        run.breakdown += line;
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);

    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::string marker = "main loop idle after ";
    if (auto at = text.find(marker); at != std::string::npos) run.idle_ms = std::atof(text.c_str() + at + marker.size());
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = argc > 1 ? argv[1] : TOLVARIN_PROGRAM;
    std::vector<double> idle, rss, pss;
    int processes = 0;
    std::string breakdown;
    for (int i = 0; i < kRuns; ++i) {
        Run r = one_run(program);
        if (r.idle_ms < 0) {
            std::fprintf(stderr, "run %d: the program did not report its start-up\n", i + 1);
            continue;
        }
        idle.push_back(r.idle_ms);
        rss.push_back(r.rss_mb);
        pss.push_back(r.pss_mb);
        processes = r.processes;
        breakdown = r.breakdown;
        std::printf("run %d: idle after %.1f ms, %d processes, RSS %.1f MB, PSS %.1f MB\n", i + 1, r.idle_ms,
                    r.processes, r.rss_mb, r.pss_mb);
    }
    if (idle.empty()) return 1;
    std::printf("median of %zu runs: start to main loop idle %.1f ms (target < 300 ms, web process start not counted)\n",
                idle.size(), median(idle));
    std::printf("median of %zu runs: memory of all %d processes with the six windows built: RSS %.1f MB (shared pages "
                "counted in each), PSS %.1f MB (target < 150 MB)\n",
                rss.size(), processes, median(rss), median(pss));
    std::printf("processes of the last run:\n%s", breakdown.c_str());
    return 0;
}
