/*
 * Brings one folder in step with a pinned list of files. A download takes the busy flag, refuses
 * links, then fetches each file that is not ready, in list order, into a hidden partial file that
 * is measured, hashed, flushed and only then renamed. Old model files go last, once the whole list
 * is present. The atomic flag and byte count are all that a running download shares with status
 * calls, and scope guards undo the flag and the partial file on every early return.
 */
#include "pipeline/models/model_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "core/files/unique_fd.h"
#include "pipeline/models/background_digest.h"
#include "pipeline/models/symlink.h"

namespace tolvarin::whisper_model {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Bytes read and written at a time; the file never sits in memory whole.
constexpr std::size_t kPieceSize = 65'536;
// Pieces written but not hashed yet: hashing runs beside receiving and
// writing and needs a little slack to keep up.
constexpr std::size_t kPiecesInFlight = 32;
// Progress goes out at least this often while bytes arrive.
constexpr std::chrono::milliseconds kReportInterval{250};

AppError download_failed(std::string word) { return AppError(AppError::Kind::ModelDownload, std::move(word)); }

// A full disk gets its own advice; every other file-system error is its kind.
AppError storage_error(const std::error_code& ec) {
    // Only in these two categories is the value an errno number; in another one the same number
    // could mean something else.
    if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
        if (io_kind_from_errno(ec.value()) == IoKind::StorageFull) return download_failed("disk full");
    }
    return AppError::from_error_code(ec);
}

// A proxy failure keeps its own text; the other kinds all become the same short message.
AppError network_failure(const http::HttpError& error) {
    if (error.kind == http::HttpError::Kind::Proxy) return download_failed(error.text);
    return download_failed("network error");
}

// Clears the busy flag on every way out of a download.
class BusyGuard {
public:
    explicit BusyGuard(std::atomic<bool>& busy) : busy_(busy) {}
    ~BusyGuard() { busy_.store(false); }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    std::atomic<bool>& busy_;
};

// Removes the partial file unless the download of it succeeded.
class PartCleanup {
public:
    explicit PartCleanup(fs::path part) : part_(std::move(part)) {}
    // A destructor cannot report a failed removal; fetch removes a leftover of the same name
    // before it opens a new one.
    ~PartCleanup() {
        if (armed_) {
            std::error_code ignored;
            fs::remove(part_, ignored);
        }
    }
    void dismiss() { armed_ = false; }
    PartCleanup(const PartCleanup&) = delete;
    PartCleanup& operator=(const PartCleanup&) = delete;

private:
    fs::path part_;
    bool armed_ = true;
};

// Flushes the folder entry, so that a finished rename survives a power loss. Failure is ignored,
// because the checked file is already in place.
void sync_folder(const fs::path& dir) {
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) (void)::fsync(fd.get());
}

bool is_model_file_name(std::string_view name) {
    return (name.starts_with("ggml-") && name.ends_with(".bin")) || name.ends_with(".gguf") ||
           (name.starts_with(".") && name.ends_with(".part"));
}

// Whole percent of the store; a total below 2 counts as 1.
std::uint64_t percent_of(std::uint64_t bytes, std::uint64_t total) {
    // Multiplying first keeps the fraction: 50 of 200 gives 5000 / 200 = 25, where dividing first
    // would give 0.
    return bytes * 100 / std::max<std::uint64_t>(total, 1);
}

}  // namespace

ModelStore::ModelStore(fs::path dir, std::vector<ModelSpec> specs, PartFileOpener open_part)
    : dir_(std::move(dir)), specs_(std::move(specs)), open_part_(std::move(open_part)) {
    // download() answers the path of the first entry, so an empty list has no valid result.
    if (specs_.empty()) {
        std::fputs("a model store needs a file\n", stderr);
        std::abort();
    }
}

std::uint64_t ModelStore::total_size() const {
    std::uint64_t total = 0;
    for (const ModelSpec& spec : specs_) total += spec.size;
    return total;
}

bool ModelStore::file_ready(const fs::path& dir, const ModelSpec& spec) {
    std::error_code ec;
    const fs::path path = dir / spec.name;
    // The status of the entry itself is taken, so a link to a file of the right size still counts
    // as not ready.
    const fs::file_status st = fs::symlink_status(path, ec);
    if (ec || !fs::is_regular_file(st)) return false;
    const std::uintmax_t size = fs::file_size(path, ec);
    return !ec && size == spec.size;
}

fs::path ModelStore::part_of(const fs::path& dir, const ModelSpec& spec) { return dir / ("." + spec.name + ".part"); }

WhisperStatus ModelStore::status(bool available) const {
    WhisperStatus status;
    status.available = available;
    status.size = total_size();
    // While a download runs, only the atomics are read and the folder is left alone. Otherwise the
    // files decide, all or nothing: with one of two present, the state is Missing and received is
    // 0.
    if (busy_.load()) {
        status.state = ModelState::Downloading;
        status.received = received_.load();
        return status;
    }
    bool ready = true;
    for (const ModelSpec& spec : specs_) ready = ready && file_ready(dir_, spec);
    status.state = ready ? ModelState::Ready : ModelState::Missing;
    status.received = ready ? status.size : 0;
    return status;
}

Result<fs::path> ModelStore::download(DownloadSource& source, const Progress& progress) {
    // The exchange sets the flag and reads its old value in one step, so of two simultaneous
    // callers just one goes on. The guard comes after it, or a refused call would clear the
    // running download's flag.
    if (busy_.exchange(true)) return fail(AppError(AppError::Kind::ModelDownloadBusy));
    BusyGuard busy(busy_);
    received_.store(0);

    std::error_code ec;
    fs::create_directories(dir_, ec);
    if (ec) return fail(AppError::from_error_code(ec));
    // Creating the folders also succeeds when the path is a link to an existing folder, so the
    // link test is needed as well.
    if (whisper_model::is_symlink(dir_)) return fail(AppError::io("symlink"));
    for (const ModelSpec& spec : specs_) {
        if (whisper_model::is_symlink(dir_ / spec.name)) return fail(AppError::io("symlink"));
    }

    const std::uint64_t total = total_size();
    std::uint64_t done = 0;
    for (const ModelSpec& spec : specs_) {
        // A failure returns here but keeps the files already renamed, so the next call fetches
        // only what is still missing.
        if (!file_ready(dir_, spec)) TRY(fetch(spec, source, progress, done, total));
        done += spec.size;
        received_.store(done);
    }

    // Reached only with every pinned file ready, so a failed download leaves older models in the
    // folder.
    remove_obsolete();
    progress(WhisperDownloadEvent{DownloadState::Ready, total, total, std::nullopt, std::nullopt});
    return dir_ / specs_.front().name;
}

// Fetches one file. `done` is the size of the files before it and `total` that of the whole store,
// so progress runs on across files instead of starting again at zero.
Result<void> ModelStore::fetch(const ModelSpec& spec, DownloadSource& source, const Progress& progress,
                               std::uint64_t done, std::uint64_t total) {
    const fs::path part = part_of(dir_, spec);
    std::error_code ignored;
    // The default opener refuses an existing file, so a leftover from an interrupted run has to go
    // first.
    fs::remove(part, ignored);
    auto file = open_part_(part);
    if (!file) return fail(storage_error(file.error()));
    PartCleanup cleanup(part);

    auto response = source.get(spec.url);
    if (!response) return fail(network_failure(response.error()));
    if (response->status != 200) return fail(download_failed("HTTP " + std::to_string(response->status)));
    // The length is optional; without one, the counts in and after the loop enforce the size.
    if (response->length && *response->length != spec.size) return fail(download_failed("unexpected size"));

    // A body that hashes itself is read straight into one buffer; otherwise
    // the pieces are hashed on a helper thread from buffers it lends.
    std::optional<BackgroundDigest> digest;
    if (!response->body->hashes_body()) digest.emplace(kPieceSize, kPiecesInFlight);
    std::vector<char> buffer(digest ? 0 : kPieceSize);
    auto last_report = Clock::now();
    std::uint64_t last_percent = percent_of(done, total);
    progress(WhisperDownloadEvent{DownloadState::Downloading, done, total, std::nullopt, std::nullopt});

    std::uint64_t written = 0;
    for (;;) {
        const std::span<char> piece = digest ? digest->acquire() : std::span<char>(buffer);
        auto n = response->body->read(piece);
        if (!n) return fail(download_failed("network error"));
        if (*n == 0) break;
        // Checked before writing, so the partial file never outgrows its pin: with 885'000 of
        // 885'098 bytes written, a piece of 99 is refused.
        if (written + *n > spec.size) return fail(download_failed("larger than expected"));
        written += *n;
        received_.store(done + written);
        if (std::error_code err = (*file)->write(piece.first(*n))) return fail(storage_error(err));
        // Submitted only after the write, while the lent buffer is still this loop's to read.
        if (digest) digest->submit(*n);

        const std::uint64_t percent = percent_of(done + written, total);
        const auto now = Clock::now();
        // Fast downloads report at each new percent, slow ones by elapsed time. Both are tested
        // only when a piece arrives, so a stalled read reports nothing.
        if (percent > last_percent || now - last_report >= kReportInterval) {
            progress(WhisperDownloadEvent{DownloadState::Downloading, done + written, total, std::nullopt,
                                          std::nullopt});
            last_report = now;
            last_percent = percent;
        }
    }
    if (written < spec.size) return fail(download_failed("incomplete"));
    // The content must be on disk before the rename, or a crash could leave the final name on
    // incomplete data. Late write errors also show here.
    if (std::error_code err = (*file)->finish()) return fail(storage_error(err));
    // An empty pinned digest matches nothing: a file is never kept unchecked.
    const std::string hex = digest ? digest->finish() : response->body->body_digest();
    // Compared as text, so the letter case of the pinned digest matters.
    if (hex != spec.sha256) return fail(AppError(AppError::Kind::ModelChecksumMismatch));

    std::error_code ec;
    // Within one folder the rename replaces a wrong-sized older file in a single step. If it
    // fails, the guard is still armed and deletes the partial file.
    fs::rename(part, dir_ / spec.name, ec);
    if (ec) return fail(AppError::from_error_code(ec));
    cleanup.dismiss();
    sync_folder(dir_);
    return {};
}

// Pinned names stay whatever their size, while any hidden .part file goes. Two stores must not
// share a folder, since each would delete the other's models.
void ModelStore::remove_obsolete() const {
    std::error_code ec;
    // Entries that cannot be read are skipped; a listing error ends the step.
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        if (name.size() <= 4 || !is_model_file_name(name)) continue;
        bool pinned = false;
        for (const ModelSpec& spec : specs_) pinned = pinned || spec.name == name;
        if (pinned) continue;
        std::error_code st_ec;
        if (!fs::is_regular_file(entry.symlink_status(st_ec)) || st_ec) continue;
        std::error_code ignored;
        fs::remove(entry.path(), ignored);
    }
}

}  // namespace tolvarin::whisper_model
