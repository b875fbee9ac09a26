#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/files/folder.h"
#include "core/files/unfinished_files.h"
#include "core/files/unique_fd.h"

namespace tolvarin::share {

// The temporary file a package is written to before it takes its name: a
// new file with a name of its own in the target's folder, so two writers of
// one target never share it and no file of the user is ever taken for it.
// Removed when it goes unless it was placed; listed in `unfinished`, when
// given, until then. The target's folder is opened once, as the system finds
// it: the file is made, named and removed in that folder, never through a
// link at a name in it.
class PackageFile {
public:
    // Created exclusively, mode 0666 before the umask. Placing it later
    // takes a name in the same folder, so `target` must have this folder.
    static Result<PackageFile> create_for(const std::filesystem::path& target,
                                          atomic::UnfinishedFiles* unfinished = nullptr);
    PackageFile(PackageFile&& other) noexcept;
    PackageFile& operator=(PackageFile&&) = delete;
    PackageFile(const PackageFile&) = delete;
    ~PackageFile();

    int fd() const { return fd_.get(); }
    const std::filesystem::path& path() const { return path_; }

    // Writes through an 8 KiB buffer at the current position.
    Result<void> write(std::string_view bytes);
    Result<void> flush();
    // Flushes, then moves the write position (for archives that patch their
    // headers) and answers it.
    Result<std::uint64_t> seek(std::int64_t offset, int whence);

    // Flushes, syncs and renames over `target`: an existing file is
    // replaced at this moment, complete.
    Result<void> replace(const std::filesystem::path& target);
    // Flushes, syncs and claims `target` without replacing anything; when
    // that name is taken, "<stem> 2<ext>", "<stem> 3<ext>", ... Answers the
    // path it took.
    Result<std::filesystem::path> claim_free(const std::filesystem::path& target);

private:
    PackageFile(atomic::Folder folder, UniqueFd fd, std::filesystem::path path,
                std::optional<atomic::UnfinishedFiles::Entry> listed);
    Result<void> finish();
    void mark_placed();

    atomic::Folder folder_;
    UniqueFd fd_;
    std::filesystem::path path_;
    std::string buffer_;
    bool placed_ = false;
    std::optional<atomic::UnfinishedFiles::Entry> listed_;
};

// "<stem> n<ext>" for the n-th try at a free name (n from 2).
std::filesystem::path numbered(const std::filesystem::path& target, int n);

}  // namespace tolvarin::share
