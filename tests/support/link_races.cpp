/*
 * Makes the file system change under running code: a folder swapped for a link over and over or
 * once, and links planted wherever a name falls free. The two classes each run one thread from
 * constructor to destructor, and the destructor asks it to stop and joins it, so nothing changes
 * after the object is gone. The free functions set up a target outside the folder and take
 * snapshots of a tree to compare before and after.
 */
#include "support/link_races.h"

#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <system_error>

#include "support/temp_dir.h"

namespace tolvarin::test {

namespace fs = std::filesystem;

FolderSwapper::FolderSwapper(fs::path folder, fs::path other) : folder_(std::move(folder)), other_(std::move(other)) {
    // Started in the body, once the paths, mutex and flag that run() uses exist.
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

FolderSwapper::~FolderSwapper() {
    thread_.request_stop();
    thread_.join();
}

void FolderSwapper::run(const std::stop_token& stop) {
    // The fixed seed gives the same series of pauses in each run; how they meet the other work
    // still varies.
    std::minstd_rand random(7);
    std::uniform_int_distribution<int> pause_us(0, 300);
    const fs::path aside = folder_.string() + ".aside";
    // The stop is looked at only here, so a round once begun goes on to put the folder back before
    // the destructor's join returns.
    while (!stop.stop_requested()) {
        std::error_code ec;
        fs::rename(folder_, aside, ec);
        fs::create_directory_symlink(other_, folder_, ec);
        // Only a link that took the name counts: the rename fails while the
        // folder is missing, and the link while something else holds it.
        if (!ec) {
            std::lock_guard lock(mutex_);
            swapped_once_ = true;
            swapped_.notify_all();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
        // Removes the link itself, not what it points to. It must go first: a folder cannot be
        // renamed onto a link.
        fs::remove(folder_, ec);
        fs::rename(aside, folder_, ec);
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
    }
}

bool FolderSwapper::wait_for_swap(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // The flag is never reset, so a swap from before this call counts too and the wait returns at
    // once.
    return swapped_.wait_for(lock, limit, [&] { return swapped_once_; });
}

LinkPlanter::LinkPlanter(fs::path at, fs::path target) : at_(std::move(at)), target_(std::move(target)) {
    // The first one before the work starts, which a thread just started
    // might otherwise miss.
    (void)::symlink(target_.c_str(), at_.c_str());
    // symlink() fails when the name is taken, so whatever stands there is left alone and the next
    // round tries again.
    thread_ = std::jthread([this](std::stop_token stop) {
        while (!stop.stop_requested()) {
            (void)::symlink(target_.c_str(), at_.c_str());
            std::this_thread::yield();
        }
    });
}

LinkPlanter::~LinkPlanter() {
    thread_.request_stop();
    thread_.join();
}

void swap_for_link(const fs::path& folder, const fs::path& other) {
    fs::rename(folder, folder.string() + ".aside");
    fs::create_directory_symlink(other, folder);
}

fs::path user_notes_in(const fs::path& outside) {
    fs::create_directories(outside);
    write_file(outside / "notes.txt", "the user's own notes");
    return outside / "notes.txt";
}

std::map<std::string, std::string> tree_of(const fs::path& dir) {
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = fs::relative(it->path(), dir).string();
        // Asked before is_directory(), which follows links and would report a link to a folder as
        // a folder.
        if (it->is_symlink()) {
            tree[name] = "link " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            tree[name] = "dir";
        } else {
            // The size and a hash stand for the content: short enough to
            // show when two trees differ.
            const std::string content = read_file(it->path());
            // std::hash promises equal results only within one run of a program, so compare these
            // trees in the process that made them, not with stored ones.
            tree[name] = "file of " + std::to_string(content.size()) + " bytes, hash " +
                         std::to_string(std::hash<std::string>{}(content));
        }
    }
    return tree;
}

}  // namespace tolvarin::test
