#include "library/import/import_file.h"

#include <cerrno>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files/atomic.h"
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

// Copies the whole open file into a new file at `to`.
Result<void> copy_fd(int from, const fs::path& to) {
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!out) return std::unexpected(AppError::from_errno(errno));
    std::vector<char> buffer(1 << 20);
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(from, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(AppError::from_errno(errno));
        if (got == 0) break;
        offset += got;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return std::unexpected(AppError::from_errno(errno));
            done += put;
        }
    }
    if (::fsync(out.get()) != 0) return std::unexpected(AppError::from_errno(errno));
    if (const int err = out.close(); err != 0) return std::unexpected(AppError::from_errno(err));
    return {};
}

bool m4a_family(const std::optional<std::string>& ext) {
    return ext && (*ext == "m4a" || *ext == "mp4" || *ext == "m4b");
}

// The audio of the folder from the one open source. A file of the M4A
// family is copied first and the copy checked, so the file checked is the
// file kept; a copy the chunker refuses is dropped and the source decoded.
Result<void> write_audio(UniqueFd source, const std::optional<std::string>& ext, const fs::path& folder,
                         const recording::encoder::EncoderFactory& encoder, audio::libav::LibAvLoader& libav) {
    const fs::path partial = folder / kImportingName;
    if (m4a_family(ext)) {
        TRY(copy_fd(source.get(), partial));
        if (splits_as_m4a(partial)) return {};
        std::error_code ec;
        fs::remove(partial, ec);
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

Result<void> fill_folder(UniqueFd source, const fs::path& path, const fs::path& folder, const ImportItem& item,
                         ImportSource import_source, const LocalDateTime& recorded,
                         const recording::encoder::EncoderFactory& encoder, const Clock& clock,
                         audio::libav::LibAvLoader& libav) {
    TRY(write_audio(std::move(source), audio_ext(path), folder, encoder, libav));
    std::error_code ec;
    fs::rename(folder / kImportingName, folder / kAudio, ec);
    if (ec) return std::unexpected(AppError::from_error_code(ec));
    const ImportInfo info{import_source, file_name_text(path), stored_title(item.title), format_time(recorded),
                          pipeline::now_stamp(clock)};
    return atomic::write_atomic_mode(folder / kImportInfoFile, json::dump_pretty(to_json(info)), std::nullopt);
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
    auto filled = fill_folder(std::move(source), path, claimed.path, item, import_source, recorded, encoder, clock,
                              libav);
    if (!filled) {
        std::error_code ec;
        fs::remove_all(claimed.path, ec);
        if (claimed.project_created) fs::remove(claimed.path.parent_path(), ec);
        return std::unexpected(filled.error());
    }
    return ImportedFolder{claimed.path, claimed.project_created};
}

}  // namespace tolvarin::import
