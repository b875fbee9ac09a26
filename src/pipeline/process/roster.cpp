#include "pipeline/process/roster.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace tolvarin::process {
namespace {

void kill_listed(pid_t pid, pid_t group) { (void)::kill(group > 0 ? -group : pid, SIGKILL); }

}  // namespace

bool Roster::add_child(pid_t pid, pid_t group) {
    return listed_.with_locked([&](Listed& listed) {
        if (listed.ended) {
            kill_listed(pid, group);
            return false;
        }
        listed.children[pid] = group;
        return true;
    });
}

void Roster::forget_child(pid_t pid) {
    listed_.with_locked([&](Listed& listed) { listed.children.erase(pid); });
}

Roster::Number Roster::add_file(std::filesystem::path path, dev_t device, ino_t inode) {
    return listed_.with_locked([&](Listed& listed) {
        const Number number = listed.next_file++;
        listed.files.emplace(number, File{std::move(path), device, inode});
        return number;
    });
}

void Roster::forget_file(Number number) {
    listed_.with_locked([&](Listed& listed) { listed.files.erase(number); });
}

void Roster::end_all() {
    // The kills under the lock: a listed child is not reaped before it is
    // forgotten, nor its group's leader before the child, so no id here
    // names a stranger. The files after it, as a
    // folder that stopped answering holds only this.
    std::vector<File> files = listed_.with_locked([](Listed& listed) {
        listed.ended = true;
        for (const auto& [pid, group] : listed.children) kill_listed(pid, group);
        std::vector<File> out;
        for (auto& [number, file] : listed.files) out.push_back(std::move(file));
        listed.files.clear();
        return out;
    });
    for (const File& file : files) remove_if_unchanged(file.path, file.device, file.inode);
}

void remove_if_unchanged(const std::filesystem::path& path, dev_t device, ino_t inode) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == device && st.st_ino == inode)
        ::unlink(path.c_str());
}

}  // namespace tolvarin::process
