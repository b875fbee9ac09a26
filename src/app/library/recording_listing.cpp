/*
 * Reads a project's recordings from disk afresh on each call. list_recordings checks the project
 * name, finds the folder's own spelling, collects the recording folders in key order and has
 * build_entry gather each one. read_entry goes straight to build_entry for a single folder, and
 * last_kind goes through the same ordered folders until a state reads.
 */
#include "app/library/recording_listing.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "audio/mp4/mvhd.h"
#include "core/pipeline_state/pipeline_state.h"
#include "core/storage/archive.h"
#include "core/storage/project_names.h"
#include "core/storage/projects.h"
#include "core/storage/recording_folders.h"
#include "core/text/unicode.h"
#include "library/documents/entry_title.h"
#include "library/documents/written_document.h"
#include "recording/screenshots/screenshot_list.h"

namespace tolvarin::storage {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAudio = "audio.m4a";
constexpr std::string_view kTranscript = "transcript.md";
constexpr std::string_view kSummary = "summary.md";
constexpr std::string_view kPrompt = "prompt.md";

// A recording folder picked for an entry. The key serves only to sort, so read_entry can leave it
// empty.
struct FoundFolder {
    FolderKey key;
    std::string name;
    fs::path path;
};

// The recording folders directly inside `project_dir`: real folders (not
// links) whose UTF-8 names parse as recording folder names, greatest key
// first. Entries that cannot be read are passed over.
Result<std::vector<FoundFolder>> recording_folders(const fs::path& project_dir) {
    std::vector<FoundFolder> found;
    std::error_code ec;
    fs::directory_iterator it(project_dir, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory) return found;
        return fail(AppError::from_error_code(ec));
    }
    // An error while moving on ends the walk, and the folders found up to then are still returned
    // as a success.
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code entry_ec;
        if (it->symlink_status(entry_ec).type() != fs::file_type::directory || entry_ec) continue;
        std::string name = it->path().filename().string();
        if (!text::is_valid_utf8(name)) continue;
        std::optional<FolderKey> key = parse_folder(name);
        if (!key) continue;
        found.push_back(FoundFolder{.key = *std::move(key), .name = std::move(name), .path = it->path()});
    }
    // A directory is listed in no particular order. Both the listing and last_kind rely on the
    // greatest key coming first.
    std::stable_sort(found.begin(), found.end(),
                     [](const FoundFolder& a, const FoundFolder& b) { return a.key > b.key; });
    return found;
}

// A link or a folder gives nothing, as the type is read without following links. An empty file
// gives 0, which is distinct from nothing.
std::optional<std::uint64_t> regular_file_size(const fs::path& path) {
    std::error_code ec;
    if (fs::symlink_status(path, ec).type() != fs::file_type::regular || ec) return std::nullopt;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    return static_cast<std::uint64_t>(size);
}

bool has_output(const fs::path& folder, const std::optional<std::string>& output) {
    if (output) return is_file(folder / *output);
    return is_file(folder / kSummary) || is_file(folder / kPrompt);
}

// The project's own folder name for a name typed in any letter case, as
// every other operation finds it; the name as given when there is no such
// folder, which then lists as empty.
std::string own_name(const fs::path& root, std::string_view project) {
    // The error is dropped here whatever its kind, and the caller goes on with the name as given.
    Result<std::string> resolved = resolve_project(root, project);
    return resolved ? *std::move(resolved) : std::string(project);
}

// The files are read one after another and no lock is taken here, so a job that writes meanwhile
// can leave the entry partly old and partly new. Reading the entry again with read_entry replaces
// it as a whole.
RecordingEntry build_entry(const fs::path& root, std::string_view project, const FoundFolder& found) {
    RecordingEntry entry;
    entry.folder = found.name;
    entry.path = root / project / found.name;
    const fs::path& dir = found.path;

    entry.audio_bytes = regular_file_size(dir / kAudio);
    // Without a readable state, the stage, error, output, kind and language stay empty, and
    // has_output below falls back to looking for either document.
    std::optional<PipelineState> state = pipeline_state::read_state(dir);
    if (state) {
        entry.stage = state->stage;
        entry.error_code = state->error_code;
        entry.error_message = state->error_message;
        entry.output = documents::written_document(dir, state->kind, state->output);
        entry.kind = state->kind;
        entry.language = state->language;
    }
    // The length comes from the MP4 movie header, with no audio decoded. A file whose header
    // cannot be read has a size but no duration.
    if (auto header = audio::mp4::read_mvhd(dir / kAudio)) entry.duration_ms = header->duration_ms;
    entry.screenshots = static_cast<std::uint32_t>(screenshots::list(dir).size());
    entry.has_transcript = is_file(dir / kTranscript);
    // Must come after entry.output is set, since that decides which file is looked for.
    entry.has_output = has_output(dir, entry.output);
    entry.title = documents::entry_title(dir, state);
    entry.imported = import::read_info(dir);
    entry.archived = archive::is_archived(dir);
    return entry;
}

bool is_link(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::symlink;
}

}  // namespace

Result<std::vector<RecordingEntry>> list_recordings(const fs::path& root, std::string_view project) {
    TRY(validate_project_name(project));
    const std::string name = own_name(root, project);
    const fs::path project_dir = root / name;
    // Checked before the scan, because directory_iterator would follow the link and list folders
    // that may lie outside the library.
    if (is_link(project_dir)) return std::vector<RecordingEntry>{};
    std::vector<FoundFolder> folders = TRY(recording_folders(project_dir));
    std::vector<RecordingEntry> entries;
    entries.reserve(folders.size());
    for (const FoundFolder& found : folders) entries.push_back(build_entry(root, name, found));
    return entries;
}

// Neither checks the names nor matches letter case, so both must be passed just as a listing gave
// them.
RecordingEntry read_entry(const fs::path& root, std::string_view project, std::string_view folder) {
    const FoundFolder found{.key = {}, .name = std::string(folder), .path = root / project / folder};
    return build_entry(root, project, found);
}

// An invalid name, a link and a folder that cannot be listed all give nothing, so the caller
// cannot tell them from a project without recordings.
std::optional<RecordingType> last_kind(const fs::path& root, std::string_view project) {
    if (!validate_project_name(project)) return std::nullopt;
    const fs::path project_dir = root / own_name(root, project);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(project_dir, ec);
    if (ec || status.type() == fs::file_type::not_found || status.type() == fs::file_type::symlink) {
        return std::nullopt;
    }
    auto folders = recording_folders(project_dir);
    if (!folders) return std::nullopt;
    // If the newest folder's state does not read, the next older one decides, and the walk stops
    // at the first that does.
    for (const FoundFolder& found : *folders) {
        if (std::optional<PipelineState> state = pipeline_state::read_state(found.path)) return state->kind;
    }
    return std::nullopt;
}

}  // namespace tolvarin::storage
