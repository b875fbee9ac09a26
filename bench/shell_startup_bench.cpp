// Start-up of the desktop program on a private X server with a panel's tray
// watcher: the time from the launch (the bench's fork and exec of the
// program) to the main loop's first idle moment after the setup step and
// to the tray icon's registration with the watcher, with the processor time
// the program used up to each, the steps on the way, and the memory of all
// its processes (the program, its web process and network process) once
// the six pages have loaded.
//
// Usage: shell_startup_bench [PROGRAM...]. With several programs (builds of
// two versions, say), the runs alternate between them and each gets its own
// medians: the same desktop, home and work on both sides.
//
// The time leaves out the X server, the session bus and the watcher, which
// a desktop already has. It counts everything from the launch: the
// loader, the C library and OpenMP's set-up, any restart of the program,
// then its own steps. "before entry" is the launch up to the entry of the
// main() that reports the steps (after a restart, the second one). The web
// process starts and loads the pages beside the main loop: "first page" and
// "all pages" say when they had loaded. Beside each step, the processor time
// the program's threads used from the launch (the tray's from the kernel's
// count, in its 10 ms steps): a busy machine stretches it far less than the
// elapsed time. Those figures are the program's process alone; the
// processor time of all our processes (the program, its web and network
// processes, their helpers and every child they waited for, such as the
// Markdown renderer) is given at the tray's registration and once the pages
// have loaded. Each run starts from a fresh home folder, so every run is a
// first run with the welcome window.
//
// The memory is proportional (PSS) twice: as the system counts it, where a
// library page that other programs also map is shared with them (on a busy
// machine the figure moves with what else runs), and counted among the
// program's own processes only, as if nothing else ran (when the pages'
// frames can be read, which takes root; "-" otherwise). The second is the
// steady one to compare builds with, and the upper bound of what the
// program costs on a desktop.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "support/private_session_bus.h"
#include "support/status_notifier_watcher.h"
#include "support/temp_dir.h"
#include "support/xvfb_session.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using tolvarin::test::PrivateSessionBus;
using tolvarin::test::StatusNotifierWatcher;
using tolvarin::test::TempDir;
using tolvarin::test::XvfbSession;

constexpr int kRuns = 5;
// Long enough for the web process to load and draw every page.
constexpr auto kSettle = 4s;
constexpr std::uint64_t kPage = 4096;
// How long the tray's registration may take before the run counts it missing.
constexpr auto kTrayWait = 30s;

// The start-up steps the program reports, in their order.
// Counted from the launch.
const std::vector<std::string> kSteps = {"before entry",     "context built",   "setup step begins",
                                         "core built",       "windows created", "tray installed",
                                         "setup step done",  "main loop idle",  "tray registered",
                                         "first page loaded", "all pages loaded"};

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

// The page frames a process has in memory, from the ranges of its mappings
// that hold any. Empty when the frames cannot be read.
std::vector<std::uint64_t> resident_frames(pid_t pid) {
    const std::string base = "/proc/" + std::to_string(pid);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    std::ifstream smaps(base + "/smaps");
    std::string line;
    std::pair<std::uint64_t, std::uint64_t> range{0, 0};
    while (std::getline(smaps, line)) {
        std::uint64_t from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 && line.find(':') > line.find(' ')) {
            range = {from, to};
        } else if (line.starts_with("Rss:") && std::atol(line.c_str() + 4) > 0) {
            ranges.push_back(range);
        }
    }
    std::vector<std::uint64_t> frames;
    const int fd = open((base + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return frames;
    std::vector<std::uint64_t> entries;
    for (const auto& [from, to] : ranges) {
        entries.resize((to - from) / kPage);
        const auto bytes = static_cast<ssize_t>(entries.size() * sizeof(std::uint64_t));
        if (pread(fd, entries.data(), bytes, static_cast<off_t>(from / kPage * sizeof(std::uint64_t))) != bytes)
            continue;
        for (std::uint64_t e : entries) {
            const std::uint64_t frame = e & ((std::uint64_t{1} << 55) - 1);
            if ((e >> 63) && frame) frames.push_back(frame);  // present, and readable
        }
    }
    close(fd);
    return frames;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct ProcessMemory {
    std::string name;
    double rss_mb = 0, pss_mb = 0, own_pss_mb = -1;
};

struct Run {
    std::map<std::string, double> steps;  // ms from the launch
    std::map<std::string, double> cpu;    // processor ms of the program's threads from the launch
    // Processor ms of all our processes from the launch, at the tray's
    // registration and once the pages have loaded.
    double all_cpu_tray = -1, all_cpu_settled = -1;
    std::vector<ProcessMemory> processes;
    bool own_known = false;
};

std::string process_name(const std::string& base) {
    std::ifstream in(base + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// The processor time a process has used, all its threads, from the kernel's
// count (user and system time, in clock ticks); with `reaped`, also that of
// the children it has waited for (a renderer that ended, say).
double process_cpu_ms(pid_t pid, bool reaped = false) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    // After the name: state is field 3; utime and stime are 14 and 15, the
    // waited-for children's 16 and 17.
    for (int i = 3; i < 14; ++i) rest >> field;
    unsigned long long user = 0, system = 0, children_user = 0, children_system = 0;
    rest >> user >> system >> children_user >> children_system;
    const unsigned long long ticks = user + system + (reaped ? children_user + children_system : 0);
    return static_cast<double>(ticks) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The processor time of every process of ours: the program and all it
// started (the web process, the network process, their sandbox helpers),
// with the children each has waited for.
double all_processes_cpu_ms(pid_t program) {
    double total = 0;
    for (pid_t p : with_descendants(program)) total += std::max(0.0, process_cpu_ms(p, true));
    return total;
}

std::vector<ProcessMemory> measure(pid_t program, bool& own_known) {
    std::vector<ProcessMemory> out;
    std::vector<std::vector<std::uint64_t>> frames;
    for (pid_t p : with_descendants(program)) {
        const std::string base = "/proc/" + std::to_string(p);
        const long rss = field_kb(base + "/status", "VmRSS:");
        if (rss == 0) continue;  // a sandbox helper without memory of its own
        out.push_back({process_name(base), rss / 1024.0, field_kb(base + "/smaps_rollup", "Pss:") / 1024.0});
        frames.push_back(resident_frames(p));
    }
    own_known = std::ranges::all_of(frames, [](const auto& f) { return !f.empty(); });
    if (!own_known) return out;
    // Each frame is shared by the processes of ours that map it.
    std::unordered_map<std::uint64_t, int> holders;
    for (auto& f : frames) {
        std::sort(f.begin(), f.end());
        f.erase(std::unique(f.begin(), f.end()), f.end());
        for (std::uint64_t frame : f) ++holders[frame];
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        double kb = 0;
        for (std::uint64_t frame : frames[i]) kb += 4.0 / holders[frame];
        out[i].own_pss_mb = kb / 1024.0;
    }
    return out;
}

Run one_run(const std::string& program) {
    XvfbSession xvfb(1280, 800);
    PrivateSessionBus bus;
    // The panel is there before the program, as on a desktop.
    StatusNotifierWatcher watcher(bus.address());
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
                              std::string("TOLVARIN_STARTUP_TIMING=1"), std::string("NO_AT_BRIDGE=1")})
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
    const auto launched = std::chrono::steady_clock::now();
    const int spawn_error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawn_error != 0) return run;

    // The registration, seen as the panel sees it; polled, so it is late by
    // at most the poll's step.
    for (const auto deadline = launched + kTrayWait; std::chrono::steady_clock::now() < deadline;) {
        if (!watcher.registrations().empty()) {
            run.steps["tray registered"] =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - launched).count();
            run.cpu["tray registered"] = process_cpu_ms(pid);
            run.all_cpu_tray = all_processes_cpu_ms(pid);
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_until(launched + kSettle);
    run.all_cpu_settled = all_processes_cpu_ms(pid);
    run.processes = measure(pid, run.own_known);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);

    // The program counts its steps from its entry; they are moved to the
    // launch by the entry's time on the monotonic clock both share.
    std::ifstream in(log);
    std::string line;
    double before_entry = -1;
    std::map<std::string, double> from_entry;
    while (std::getline(in, line)) {
        if (!line.starts_with("startup: ")) continue;
        const std::string text = line.substr(9);
        if (double at = 0; std::sscanf(text.c_str(), "entry at monotonic %lf ms", &at) == 1) {
            const double launch_ms = std::chrono::duration<double, std::milli>(launched.time_since_epoch()).count();
            before_entry = at - launch_ms;
        } else if (auto after = text.rfind(" after "); after != std::string::npos) {
            const std::string step = text.substr(0, after);
            from_entry[step] = std::atof(text.c_str() + after + 7);
            // The processor time from the process's start, which a restart
            // (exec) keeps counting: from the launch.
            if (auto cpu = text.find(", cpu ", after); cpu != std::string::npos)
                run.cpu[step] = std::atof(text.c_str() + cpu + 6);
        }
    }
    if (before_entry < 0) return run;
    run.steps["before entry"] = before_entry;
    for (const auto& [step, ms] : from_entry) run.steps[step] = before_entry + ms;
    return run;
}

struct Series {
    std::map<std::string, std::vector<double>> steps, cpu;
    std::map<std::string, std::vector<double>> pss, own_pss;  // by process name, summed over same-named ones
    std::vector<double> rss_total, pss_total, own_total;
    std::vector<double> all_cpu_tray, all_cpu_settled;
    int processes = 0;
    bool own_known = true;
};

void add(Series& s, const Run& r) {
    for (const auto& [step, ms] : r.steps) s.steps[step].push_back(ms);
    for (const auto& [step, ms] : r.cpu) s.cpu[step].push_back(ms);
    std::map<std::string, double> pss, own;
    double rss_total = 0, pss_total = 0, own_total = 0;
    for (const auto& p : r.processes) {
        pss[p.name] += p.pss_mb;
        own[p.name] += p.own_pss_mb;
        rss_total += p.rss_mb;
        pss_total += p.pss_mb;
        own_total += p.own_pss_mb;
    }
    for (const auto& [name, mb] : pss) s.pss[name].push_back(mb);
    for (const auto& [name, mb] : own) s.own_pss[name].push_back(mb);
    s.rss_total.push_back(rss_total);
    s.pss_total.push_back(pss_total);
    s.own_total.push_back(own_total);
    if (r.all_cpu_tray >= 0) s.all_cpu_tray.push_back(r.all_cpu_tray);
    s.all_cpu_settled.push_back(r.all_cpu_settled);
    s.processes = static_cast<int>(r.processes.size());
    s.own_known = s.own_known && r.own_known;
}

std::string own_text(const Series& s, double mb) {
    if (!s.own_known) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", mb);
    return text;
}

double median_of(const Series& s, const std::string& step, bool cpu = false) {
    const auto& table = cpu ? s.cpu : s.steps;
    auto found = table.find(step);
    return found == table.end() ? -1 : median(found->second);
}

void report(const std::string& program, const Series& s) {
    const std::size_t runs = s.rss_total.size();
    std::printf("%s, median of %zu runs:\n", program.c_str(), runs);
    std::printf("  start-up steps (ms from the launch), and the processor time of the program's threads from the "
                "launch:\n");
    for (const auto& step : kSteps) {
        auto found = s.steps.find(step);
        if (found == s.steps.end()) continue;
        std::printf("    %-20s %8.1f", step.c_str(), median(found->second));
        if (auto cpu = s.cpu.find(step); cpu != s.cpu.end()) std::printf("   cpu %8.1f", median(cpu->second));
        std::printf("\n");
    }
    std::printf("  launch to main loop idle %.1f ms, cpu %.1f ms (the web process's start not counted)\n",
                median_of(s, "main loop idle"), median_of(s, "main loop idle", true));
    std::printf("  launch to the tray's registration with the panel %.1f ms, cpu %.1f ms\n",
                median_of(s, "tray registered"), median_of(s, "tray registered", true));
    std::printf("  processor time of all our processes (the program, its web and network processes and their "
                "helpers, with the children they waited for) from the launch: %.1f ms at the tray's registration, "
                "%.1f ms once the pages have loaded (%.0f ms after the launch)\n",
                s.all_cpu_tray.empty() ? -1.0 : median(s.all_cpu_tray), median(s.all_cpu_settled),
                std::chrono::duration<double, std::milli>(kSettle).count());
    std::printf("  memory of all %d processes with the six pages loaded: RSS %.1f MB (shared pages counted in each), "
                "PSS %.1f MB as the system counts, %s MB among our processes (target < 150 MB)\n",
                s.processes, median(s.rss_total), median(s.pss_total), own_text(s, median(s.own_total)).c_str());
    for (const auto& [name, values] : s.pss)
        std::printf("    %-20s PSS %6.1f MB, among ours %s MB\n", name.c_str(), median(values),
                    own_text(s, median(s.own_pss.at(name))).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> programs(argv + 1, argv + argc);
    if (programs.empty()) programs.emplace_back(TOLVARIN_PROGRAM);
    std::vector<Series> series(programs.size());
    for (int i = 0; i < kRuns; ++i) {
        for (std::size_t p = 0; p < programs.size(); ++p) {
            Run r = one_run(programs[p]);
            if (!r.steps.contains("main loop idle")) {
                std::fprintf(stderr, "%s run %d: the program did not report its start-up\n", programs[p].c_str(),
                             i + 1);
                continue;
            }
            add(series[p], r);
            double pss = 0, own = 0;
            for (const auto& m : r.processes) pss += m.pss_mb, own += m.own_pss_mb;
            std::printf("%s run %d: from the launch, idle after %.1f ms (cpu %.1f), tray registered after %.1f ms "
                        "(cpu %.1f), all pages after %.1f ms, cpu of all our processes at %.0f ms %.1f, %zu processes, "
                        "PSS %.1f MB, among ours %.1f MB\n",
                        programs[p].c_str(), i + 1, r.steps["main loop idle"], r.cpu["main loop idle"],
                        r.steps.contains("tray registered") ? r.steps["tray registered"] : -1.0,
                        r.cpu.contains("tray registered") ? r.cpu["tray registered"] : -1.0,
                        r.steps.contains("all pages loaded") ? r.steps["all pages loaded"] : -1.0,
                        std::chrono::duration<double, std::milli>(kSettle).count(), r.all_cpu_settled,
                        r.processes.size(), pss, r.own_known ? own : -1.0);
        }
    }
    bool any = false;
    for (std::size_t p = 0; p < programs.size(); ++p) {
        if (series[p].rss_total.empty()) continue;
        report(programs[p], series[p]);
        any = true;
    }
    return any ? 0 : 1;
}
