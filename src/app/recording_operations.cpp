#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/app_core.h"
#include "app/library/recording_listing.h"
#include "core/files/folder.h"
#include "core/pipeline_state/pipeline_state.h"
#include "core/storage/archive.h"
#include "core/storage/projects.h"
#include "core/storage/recording_folders.h"
#include "library/share/recording_location.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;
using recording::recorder::Recorder;
using Kind = AppError::Kind;

bool in_progress(const std::optional<PipelineStage>& stage) {
    return stage == PipelineStage::Transcribing || stage == PipelineStage::Transforming;
}

// Being recorded, or with a job queued or running.
bool recording_busy(const Recorder& recorder, const InFlightSet& in_flight, const fs::path& key) {
    std::optional<fs::path> running = recorder.dir();
    return (running && folder_key(*running) == key) || in_flight.contains(key);
}

}  // namespace

Result<std::vector<storage::RecordingEntry>> AppCore::list_recordings(std::string_view project) {
    const fs::path root = settings().root;
    std::vector<storage::RecordingEntry> entries = TRY(storage::list_recordings(root, project));
    settle_unfinished(root, entries);
    return entries;
}

void AppCore::settle_unfinished(const fs::path& root, std::vector<storage::RecordingEntry>& entries) const {
    // The folder keys touch the file system; they are taken before the lock.
    std::vector<std::pair<std::size_t, fs::path>> pending;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (in_progress(entries[i].stage)) pending.emplace_back(i, folder_key(entries[i].path));
    }
    if (pending.empty()) return;
    // Folders whose job ended between the listing's read and the lock.
    std::vector<std::size_t> ended;
    in_flight_.with_locked([&](const InFlightSet& in_flight) {
        for (const auto& [index, key] : pending) {
            if (in_flight.contains(key)) continue;
            storage::RecordingEntry& entry = entries[index];
            // A job writes its last state before its folder leaves the set,
            // and a new one writes its first state as it enters it, both
            // under this lock: read here, the file tells whether the job
            // ended while the listing read or ended with the program.
            const std::optional<PipelineState> now = pipeline_state::read_state(entry.path);
            if (now && !in_progress(now->stage)) {
                ended.push_back(index);
                continue;
            }
            // A job that ended with the program: shown as failed so the user
            // can retry; pipeline.json itself is left as the job left it.
            const AppError interrupted(Kind::PipelineInterrupted);
            entry.stage = PipelineStage::Failed;
            entry.error_code = std::string(interrupted.code());
            entry.error_message = interrupted.message();
        }
    });
    // The rest of such an entry (the document written last, the title) is
    // read again after the lock.
    for (std::size_t index : ended) {
        storage::RecordingEntry& entry = entries[index];
        const std::string own = entry.path.parent_path().filename().string();
        entry = storage::read_entry(root, own, entry.folder);
    }
}

Result<std::pair<std::string, fs::path>> AppCore::existing_recording(const fs::path& root, std::string_view project,
                                                                      std::string_view folder) {
    std::string resolved = TRY(storage::resolve_project(root, project));
    const fs::path dir = root / resolved / folder;
    if (!storage::parse_folder(folder) || !atomic::Folder::is_real(dir)) return fail(AppError(Kind::RecordingNotFound));
    return std::pair{std::move(resolved), dir};
}

Result<std::vector<storage::RecordingEntry>> AppCore::trash_recording_with(std::string_view project,
                                                                           std::string_view folder, Trasher& trash) {
    const fs::path root = settings().root;
    const auto [resolved, dir] = TRY(existing_recording(root, project, folder));
    const fs::path key = folder_key(dir);
    {
        auto recorder = recorder_.lock();
        auto in_flight = in_flight_.lock();
        if (recording_busy(*recorder, *in_flight, key)) return fail(AppError(Kind::RecordingBusy));
        TRY(trash.trash(dir));
    }
    return list_recordings(resolved);
}

Result<std::vector<storage::RecordingEntry>> AppCore::set_recording_archived(std::string_view project,
                                                                             std::string_view folder, bool archived) {
    const fs::path root = settings().root;
    const auto [resolved, dir] = TRY(existing_recording(root, project, folder));
    const fs::path key = folder_key(dir);
    {
        auto recorder = recorder_.lock();
        auto in_flight = in_flight_.lock();
        if (archived && recording_busy(*recorder, *in_flight, key)) return fail(AppError(Kind::RecordingBusy));
        // Opened once, not through a link: a folder swapped for one after
        // the check above never receives the marker.
        auto opened = atomic::Folder::open_below(root, {resolved, folder});
        if (!opened) return fail(AppError(Kind::RecordingNotFound));
        TRY(archive::set_archived(*opened, archived, deps_.clock->now_local()));
    }
    return list_recordings(resolved);
}

Result<void> AppCore::reveal_recording(std::string_view project, std::string_view folder, Opener& opener) {
    const share::RecordingLocation where = TRY(share::locate_recording(settings().root, project, folder));
    return opener.open_path(where.path);
}

Result<documents::RecordingDoc> AppCore::read_document(std::string_view project, std::string_view folder,
                                                       documents::DocKind kind) {
    return documents::read_document(settings().root, project, folder, kind);
}

}  // namespace tolvarin
