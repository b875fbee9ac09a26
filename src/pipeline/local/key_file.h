#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "pipeline/process/live_children.h"

namespace tolvarin::pipeline::local {

// Random bytes in a bearer key.
inline constexpr std::size_t kKeyBytes = 24;

// A fresh bearer key: 24 bytes from the system's random source as 48
// lower-case hex digits. Nothing when the random source fails.
std::optional<std::string> make_key();

// The file that hands the bearer key to the engine. It lives only until the
// engine is ready: dropping it removes the file (an error is ignored), but
// only while the name still holds the file this object created.
// Removes the key files in `folder` whose process is gone: a program killed
// while its engine loaded (SIGKILL, a crash, a power cut) could not remove
// its own. A file whose process id still names a running process stays,
// whoever runs under that id now, and so do this process's own.
void remove_stale_key_files(const std::filesystem::path& folder);

class KeyFile {
public:
    // Writes `key` (no line feed) into a new file of mode 0600 in `folder`,
    // named ".writer-key-" with our process id and a random tag, so that two
    // local writers of this process never share one. A file already under
    // that name is left alone and fails the call. Errors are Io. Held in
    // `children`, when given, so that an end that cannot wait for its
    // writer still removes it.
    static Result<KeyFile> create(const std::filesystem::path& folder, std::string_view key,
                                  process::LiveChildren* children = nullptr);

    KeyFile(KeyFile&& other) noexcept;
    KeyFile& operator=(KeyFile&& other) noexcept;
    KeyFile(const KeyFile&) = delete;
    KeyFile& operator=(const KeyFile&) = delete;
    ~KeyFile();

    const std::filesystem::path& path() const { return path_; }
    // Removes the file now.
    void remove();

private:
    KeyFile(std::filesystem::path path, dev_t device, ino_t inode)
        : path_(std::move(path)), device_(device), inode_(inode) {}
    std::filesystem::path path_;  // empty once removed
    // Identity of the file created, so a file someone else put under the
    // name later is never removed.
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::optional<process::LiveChildren::FileHold> held_;
};

}  // namespace tolvarin::pipeline::local
