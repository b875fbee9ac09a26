#include "pipeline/templates/template_seeding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "core/files/folder.h"
#include "core/files/unique_fd.h"
#include "core/storage/make_folders.h"
#include "pipeline/templates/builtin_templates.h"
#include "pipeline/templates/template_layers.h"

namespace tolvarin::templates {
namespace {

namespace fs = std::filesystem;

// Makes temporary names unique among the seeders of this process; the
// process id in the name keeps other processes apart.
std::atomic<std::uint64_t> g_seq{0};

// errno values rather than AppErrors: "already exists" must be told apart
// from every other failure.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

int sync_fd(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// Creates `name` in the folder exclusively and writes the bytes to the
// disk. `created` tells whether the file is ours, also when a later step
// failed.
int create_new(const atomic::Folder& folder, const std::string& name, std::string_view bytes, bool& created) {
    UniqueFd fd(::openat(folder.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd) return errno;
    created = true;
    if (int err = write_all(fd.get(), bytes)) return err;
    if (int err = sync_fd(fd.get())) return err;
    return fd.close();
}

// Puts the bytes at `name` of the folder unless something is there.
// Answers 0 or errno.
int place(const atomic::Folder& folder, const std::string& name, std::string_view bytes) {
    const std::string tmp =
        "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(g_seq.fetch_add(1)) + ".tmp";
    bool tmp_created = false;
    int err = create_new(folder, tmp, bytes, tmp_created);
    if (err == 0 && ::linkat(folder.fd(), tmp.c_str(), folder.fd(), name.c_str(), 0) != 0) {
        err = errno;
        // Some file systems have no hard links; an exclusive create still
        // never replaces what is there, only the reader may see it half done.
        if (err != EEXIST) {
            bool created = false;
            err = create_new(folder, name, bytes, created);
            if (err != 0 && created) ::unlinkat(folder.fd(), name.c_str(), 0);
        }
    }
    if (tmp_created) ::unlinkat(folder.fd(), tmp.c_str(), 0);
    return err;
}

}  // namespace

Result<std::vector<RecordingType>> seed_dir(const fs::path& folder, const Content& content) {
    TRY(check_dir(folder));
    TRY(storage::create_dir_all(folder));
    // Every file is made in the folder opened here, so one swapped for a
    // link meanwhile gets nothing.
    const atomic::Folder opened = TRY(atomic::Folder::open(folder));
    std::vector<RecordingType> written;
    for (RecordingType kind : kKinds) {
        const std::string name(file_name(kind));
        struct stat st {};
        // A dangling link counts as there.
        if (::fstatat(opened.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
        const int err = place(opened, name, content(kind));
        if (err == EEXIST) continue;  // another seeder or the user was first
        if (err != 0) return fail(AppError::from_errno(err));
        written.push_back(kind);
    }
    return written;
}

Result<std::vector<RecordingType>> seed_missing(const fs::path& folder) {
    return seed_dir(folder, [](RecordingType kind) { return std::string(builtin(kind)); });
}

Result<std::vector<RecordingType>> seed_project(const fs::path& root, std::string_view project) {
    // The project is opened (made when missing) below the root and its
    // templates made through it: a project that is a link, or becomes one
    // meanwhile (a recording's start seeds the project it has just made),
    // gets none of them.
    const atomic::Folder project_dir = TRY(atomic::Folder::make_below(root, {project}));
    const fs::path root_layer = root / kFolderName;
    return seed_dir(project_dir.via(kFolderName), [&](RecordingType kind) {
        if (auto text = read_layer(root_layer, kFolderName, kind); text && *text) return std::move(**text);
        return std::string(builtin(kind));
    });
}

}  // namespace tolvarin::templates
