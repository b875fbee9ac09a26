#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// What a folder that someone else can write into does to the program: links
// planted under names it is about to use, and folders swapped for links,
// once or again and again while it works.
namespace tolvarin::test {

// A folder that a thread keeps moving aside (to its name + ".aside") and
// replacing by a link to `other`, then putting back, at random moments, until
// it goes; the folder is back in its place then. A folder that is not there
// (yet) gets the link under its name all the same.
class FolderSwapper {
public:
    FolderSwapper(std::filesystem::path folder, std::filesystem::path other);
    ~FolderSwapper();
    FolderSwapper(const FolderSwapper&) = delete;
    FolderSwapper& operator=(const FolderSwapper&) = delete;

    // Whether the link has stood under the name at least once within
    // `limit`. How often it stood there, and how much of the work it met,
    // is the scheduler's business, so no test is told.
    bool wait_for_swap(std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

private:
    void run(const std::stop_token& stop);

    std::filesystem::path folder_;
    std::filesystem::path other_;
    mutable std::mutex mutex_;
    mutable std::condition_variable swapped_;
    bool swapped_once_ = false;  // guarded by mutex_
    std::jthread thread_;
};

// Puts a link to `target` at `at`, and a thread puts one there again
// whenever the name is free, until it goes.
class LinkPlanter {
public:
    LinkPlanter(std::filesystem::path at, std::filesystem::path target);
    ~LinkPlanter();
    LinkPlanter(const LinkPlanter&) = delete;
    LinkPlanter& operator=(const LinkPlanter&) = delete;

private:
    std::filesystem::path at_;
    std::filesystem::path target_;
    std::jthread thread_;
};

// Moves `folder` aside (to its name + ".aside") and puts a link to `other` in
// its place.
void swap_for_link(const std::filesystem::path& folder, const std::filesystem::path& other);

// Creates the folder `outside` (a folder outside the library) holding a
// file of the user, and answers that file's path: the target that links are
// planted to.
std::filesystem::path user_notes_in(const std::filesystem::path& outside);

// Everything under `dir`, by path relative to it: "dir", a file's size and
// the hash of its content, or "link " + target (links are not followed). Two equal answers mean
// nothing under the folder was created, removed, renamed or changed.
std::map<std::string, std::string> tree_of(const std::filesystem::path& dir);

}  // namespace tolvarin::test
