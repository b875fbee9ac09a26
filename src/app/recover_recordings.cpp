#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/app_core.h"
#include "core/files/folder.h"
#include "core/pipeline_state/pipeline_state.h"
#include "core/storage/recording_folders.h"
#include "core/text/unicode.h"
#include "library/import/cut_import.h"
#include "recording/recorder/recover_partial.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;
using recording::recorder::Recorder;

// What a start finds left over in the recording folders of the library.
struct LeftOver {
    // The folders that still hold a partial file: the recordings that a
    // crash, a kill or a power cut ended.
    std::vector<fs::path> interrupted;
    // Whether folders of imports cut short were removed.
    bool cleared = false;
};

// Collects the interrupted recordings and removes, on the way, the folders
// that imports cut short left: they never became recordings, and the files
// they came from are imported again.
LeftOver look_over(const fs::path& root) {
    LeftOver found;
    std::error_code ec;
    for (auto project = fs::directory_iterator(root, ec); !ec && project != fs::directory_iterator();
         project.increment(ec)) {
        if (!atomic::Folder::is_real(project->path())) continue;
        std::error_code inner;
        for (auto folder = fs::directory_iterator(project->path(), inner);
             !inner && folder != fs::directory_iterator(); folder.increment(inner)) {
            if (!storage::parse_folder(text::lossy_utf8(folder->path().filename().native()))) continue;
            if (!atomic::Folder::is_real(folder->path())) continue;
            std::error_code missing;
            const auto partial = fs::symlink_status(folder->path() / recording::recorder::kPartialName, missing);
            if (partial.type() == fs::file_type::regular) {
                found.interrupted.push_back(folder->path());
            } else if (import::remove_cut_import(folder->path())) {
                found.cleared = true;
            }
        }
    }
    return found;
}

}  // namespace

void AppCore::start_recovery() {
    // The folders are looked over without the core: a start with nothing
    // left over (nearly every start) never holds the core from its thread.
    // Imports wait until the look is over, so a folder that an import of
    // this run is filling is never taken for one cut short. A refused
    // thread only leaves the look to the next start.
    std::shared_ptr<sync::Gate> gate = imports_cleared_;
    auto spawned = deps_.tasks([me = me_, root = settings().root, gate] {
        LeftOver found;
        try {
            found = look_over(root);
        } catch (...) {
            // What was not looked at is found again at the next start.
        }
        gate->open();
        try {
            if (!found.cleared && found.interrupted.empty()) return;
            std::shared_ptr<AppCore> core = me.lock();
            if (!core) return;
            // The lists shown may hold a folder that is gone now.
            if (found.cleared) core->report();
            if (!found.interrupted.empty()) core->recover_interrupted(std::move(found.interrupted));
        } catch (...) {
            // Nothing to report to: what was not recovered is found again
            // at the next start.
        }
    });
    if (!spawned) gate->open();
}

void AppCore::recover_interrupted(std::vector<fs::path> folders) {
    const Settings copy = settings();
    // The recording running now is left out; one that starts later claims a
    // new folder, which is not in the list.
    recorder_.with_locked([&](const Recorder& recorder) {
        if (auto current = recorder.dir()) {
            const fs::path key = folder_key(*current);
            std::erase_if(folders, [&](const fs::path& f) { return folder_key(f) == key; });
        }
    });
    for (const fs::path& folder : folders) {
        auto recovered = recording::recorder::recover_partial(folder);
        if (!recovered) {
            deps_.logger->line("could not recover the interrupted recording " + text::lossy_utf8(folder.native()) +
                               ": " + recovered.error().display());
            continue;
        }
        // pipeline.json names the kind when a job was ever queued for the
        // folder; a recording that never stopped has none, and was made with
        // the kind that the last start remembered.
        RecordingType kind = copy.last_type;
        if (auto state = pipeline_state::read_state(folder)) kind = state->kind;
        (void)after_stop(std::move(recovered), kind);
    }
}

}  // namespace tolvarin
