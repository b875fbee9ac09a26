/*
 * Writes a text picture of a process and its descendants from /proc: state, CPU time, what each
 * thread waits in and, where gdb is installed, the stacks. process_report() first reads all
 * processes into a map and links children to parents, then walks down from the root, calling
 * describe() and stacks_of() for each. Processes come and go meanwhile, so an entry that cannot be
 * read is left out instead of failing the report.
 */
#include "support/process_report.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "support/command_output.h"

namespace tolvarin::test {

namespace {

namespace fs = std::filesystem;

std::string first_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

struct Stat {
    std::string name;
    char state = '?';
    pid_t parent = 0;
    long long ticks = 0;  // user and system
};

// The fields of /proc/<pid>/stat after the name, which may hold spaces and
// parentheses: it ends at the last ')'.
std::optional<Stat> read_stat(const fs::path& file) {
    const std::string line = first_line(file);
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    // Also the way out for a process that ended: its file gives an empty line, without
    // parentheses.
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    Stat stat;
    // For "42 (a) b) S 1" the first "(" is at 3 and the last ")" at 8, which gives the name "a)
    // b".
    stat.name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 1));
    std::vector<std::string> fields{std::istream_iterator<std::string>(rest), std::istream_iterator<std::string>()};
    // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
    if (fields.size() < 13) return std::nullopt;
    stat.state = fields[0].empty() ? '?' : fields[0][0];
    stat.parent = static_cast<pid_t>(std::stol(fields[1]));
    // The list begins at the state, so user and system time are at 11 and 12.
    stat.ticks = std::stoll(fields[11]) + std::stoll(fields[12]);
    return stat;
}

void describe(pid_t pid, const Stat& stat, int depth, std::ostringstream& out) {
    const long ticks = sysconf(_SC_CLK_TCK);
    // Ticks become milliseconds: 250 ticks at 100 a second are 2500 ms. Without a known rate the
    // bare tick count is printed.
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << pid << " " << stat.name << " " << stat.state
        << " cpu " << (ticks > 0 ? stat.ticks * 1000 / ticks : stat.ticks) << " ms\n";
    std::error_code ec;
    // With `ec`, a process that has ended since the scan gives an empty loop, not an exception.
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
        const auto thread = read_stat(task.path() / "stat");
        if (!thread) continue;
        out << std::string(static_cast<std::size_t>(depth) * 2 + 4, ' ') << task.path().filename().string() << " "
            << thread->name << " " << thread->state << " waits in " << first_line(task.path() / "wchan") << "\n";
    }
}

// Where each thread of a process stands in its own code, when gdb is there
// to say: the frames of every thread, without the lines gdb adds around them.
std::string stacks_of(pid_t pid) {
    if (::access("/usr/bin/gdb", X_OK) != 0) return {};
    // The time limit keeps a gdb that hangs from holding up the report; it applies to each process
    // separately.
    const std::string all = command_output("timeout 30 /usr/bin/gdb -batch -nx -p " + std::to_string(pid) +
                                           " -ex 'thread apply all bt 16' 2>/dev/null");
    std::istringstream lines(all);
    std::string line, kept;
    while (std::getline(lines, line))
        if (line.starts_with("Thread ") || line.starts_with("#")) kept += "      " + line + "\n";
    return kept;
}

}  // namespace

std::string process_report(pid_t root) {
    std::map<pid_t, Stat> all;
    std::multimap<pid_t, pid_t> children;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only the folders with all-digit names are processes; /proc holds much else.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto stat = read_stat(entry.path() / "stat");
        if (!stat) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        all.emplace(pid, *stat);
        // Keyed by the parent, so equal_range() below finds all children of a process at once.
        children.emplace(stat->parent, pid);
    }
    std::ostringstream out;
    if (!all.contains(root)) return "process " + std::to_string(root) + " is gone\n";
    // Used as a stack: the entry added last is taken first, so each process is followed by its
    // whole subtree before a sibling comes. The second number is the depth, which sets the
    // indentation.
    std::vector<std::pair<pid_t, int>> next{{root, 0}};
    while (!next.empty()) {
        const auto [pid, depth] = next.back();
        next.pop_back();
        describe(pid, all.at(pid), depth, out);
        out << stacks_of(pid);
        const auto [from, to] = children.equal_range(pid);
        for (auto it = from; it != to; ++it)
            if (all.contains(it->second)) next.emplace_back(it->second, depth + 1);
    }
    return out.str();
}

}  // namespace tolvarin::test
