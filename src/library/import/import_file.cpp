#include "library/import/import_file.h"

#include <cerrno>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files/folder.h"
#include "core/files/folder_writes.h"
#include "core/json/json.h"
#include "core/storage/recording_folders.h"
#include "core/text/unicode.h"
#include "library/import/audio_names.h"
#include "library/import/default_title.h"
#include "library/import/import_info.h"
#include "library/import/import_time.h"
#include "library/import/media_file.h"
#include "library/import/probe.h"
#include "library/import/transcode.h"
#include "pipeline/job/job_state.h"

namespace tolvarin::import {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAudio = "audio.m4a";

// Copies the whole open file into a new file `name` of the folder.
Result<void> copy_fd(int from, const atomic::Folder& folder, std::string_view name) {
    auto out = atomic::create_fresh_at(folder, name, 0644);
    if (!out) return std::unexpected(AppError::from_errno(out.error()));
    if (auto copied = atomic::copy_contents(from, out->get()); !copied) {
        return std::unexpected(AppError::from_errno(copied.error()));
    }
    if (::fsync(out->get()) != 0) return std::unexpected(AppError::from_errno(errno));
    if (const int err = out->close(); err != 0) return std::unexpected(AppError::from_errno(err));
    return {};
}

bool m4a_family(const std::optional<std::string>& ext) {
    return ext && (*ext == "m4a" || *ext == "mp4" || *ext == "m4b");
}

// The audio of the folder from the one open source. A file of the M4A
// family is copied first and the copy checked, so the file checked is the
// file kept; a copy the chunker refuses is dropped and the source decoded.
Result<void> write_audio(UniqueFd source, const std::optional<std::string>& ext, const atomic::Folder& folder,
                         const recording::encoder::EncoderFactory& encoder, audio::libav::LibAvLoader& libav) {
    // A path into the opened folder: the encoder makes and finishes the file
    // there, wherever the folder's path leads meanwhile.
    const fs::path partial = folder.via(kImportingName);
    if (m4a_family(ext)) {
        TRY(copy_fd(source.get(), folder, kImportingName));
        if (splits_as_m4a(partial)) return {};
        (void)atomic::remove_at(folder, kImportingName);
    }
    TRY(transcode(TRY(MediaFile::open(std::move(source), ext, libav)), partial, encoder));
    return {};
}

std::optional<std::string> stored_title(const std::optional<std::string>& title) {
    if (!title) return std::nullopt;
    const std::string_view trimmed = text::trim_white_space(*title);
    if (trimmed.empty()) return std::nullopt;
    return first_chars(trimmed, kMaxTitleChars);
}

Result<void> fill_folder(UniqueFd source, const fs::path& path, const atomic::Folder& folder, const ImportItem& item,
                         ImportSource import_source, const LocalDateTime& recorded,
                         const recording::encoder::EncoderFactory& encoder, const Clock& clock,
                         audio::libav::LibAvLoader& libav) {
    TRY(write_audio(std::move(source), audio_ext(path), folder, encoder, libav));
    if (auto renamed = atomic::rename_at(folder, kImportingName, kAudio); !renamed) {
        return std::unexpected(AppError::from_errno(renamed.error()));
    }
    const ImportInfo info{import_source, file_name_text(path), stored_title(item.title), format_time(recorded),
                          pipeline::now_stamp(clock)};
    return atomic::write_atomic_at(folder, kImportInfoFile, json::dump_pretty(to_json(info)), std::nullopt);
}

// The claimed folder, opened below its project as the claim made it, and
// filled through the opened folders; a failure removes it through them.
Result<void> fill_claimed(UniqueFd source, const fs::path& root, std::string_view project,
                          const storage::ClaimedFolder& claimed, const ImportItem& item, ImportSource import_source,
                          const LocalDateTime& recorded, const recording::encoder::EncoderFactory& encoder,
                          const Clock& clock, audio::libav::LibAvLoader& libav) {
    const std::string name = claimed.path.filename().native();
    const atomic::Folder project_dir = TRY(atomic::Folder::open_below(root, {project}));
    auto filled = [&]() -> Result<void> {
        const atomic::Folder folder = TRY(atomic::Folder::open_below(project_dir.via(), {name}));
        return fill_folder(std::move(source), fs::path(item.path), folder, item, import_source, recorded, encoder,
                           clock, libav);
    }();
    if (!filled) {
        (void)atomic::remove_tree_at(project_dir, name);
        // Only while it is empty, and only a real folder: rmdir takes no link.
        if (claimed.project_created) ::rmdir(claimed.path.parent_path().c_str());
    }
    return filled;
}

}  // namespace

Result<ImportedFolder> import_file(const fs::path& root, std::string_view project, const ImportItem& item,
                                   ImportSource import_source, const recording::encoder::EncoderFactory& encoder,
                                   const Clock& clock, audio::libav::LibAvLoader& libav) {
    const fs::path path(item.path);
    // The status of the path itself first: a device or a pipe is never
    // opened. The checks that count are those of the open file.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(import_failed("The file is gone"));
    if (!S_ISREG(st.st_mode)) return std::unexpected(import_failed("Not a regular file"));
    // Opened once, before anything is created: what is read from here on is
    // this file, even when the path is replaced meanwhile.
    UniqueFd source(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!source) {
        if (errno == ENOENT) return std::unexpected(import_failed("The file is gone"));
        if (errno == ELOOP) return std::unexpected(import_failed("Not a regular file"));
        return std::unexpected(AppError::from_errno(errno));
    }
    if (::fstat(source.get(), &st) != 0) return std::unexpected(AppError::from_errno(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(import_failed("Not a regular file"));
    if (st.st_size == 0) return std::unexpected(import_failed("The file is empty"));
    if (static_cast<std::uint64_t>(st.st_size) > kMaxImportBytes) {
        return std::unexpected(import_failed("The file is larger than 4 GB"));
    }
    if (!audio_ext(path)) return std::unexpected(import_failed(kNotImportable));

    const std::optional<LocalDateTime> given = parse_time(item.recorded_at);
    const LocalDateTime recorded = given ? *given : recorded_time_of(source.get());
    const storage::ClaimedFolder claimed = TRY(storage::claim_recording_dir_at(root, project, recorded));
    TRY(fill_claimed(std::move(source), root, project, claimed, item, import_source, recorded, encoder, clock, libav));
    return ImportedFolder{claimed.path, claimed.project_created};
}

}  // namespace tolvarin::import
