#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/app_core.h"
#include "app/left_over.h"
#include "core/files/folder.h"
#include "core/pipeline_state/pipeline_state.h"
#include "core/text/unicode.h"
#include "recording/recorder/recover_partial.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;
using recording::recorder::Recorder;

// The recording folder root/project/name of the look over the library,
// opened below the root as that look opened it.
Result<atomic::Folder> open_recording(const fs::path& folder) {
    const fs::path project = folder.parent_path();
    return atomic::Folder::open_below(project.parent_path(),
                                      {project.filename().native(), folder.filename().native()});
}

bool same_folder(const atomic::Folder& opened, const Result<atomic::Folder>& again) {
    struct stat a {}, b {};
    return again && ::fstat(opened.fd(), &a) == 0 && ::fstat(again->fd(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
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
        const std::string shown = text::lossy_utf8(folder.native());
        // Opened below the library as the look over it opened it: a project
        // or recording folder swapped for a link since is refused, and one
        // swapped while the recovery works keeps it in the opened folder.
        Result<atomic::Folder> opened = open_recording(folder);
        Result<fs::path> recovered =
            opened ? recording::recorder::recover_partial(*opened) : Result<fs::path>(fail(opened.error()));
        if (!recovered) {
            deps_.logger->line("could not recover the interrupted recording " + shown + ": " +
                               recovered.error().display());
            continue;
        }
        // A job works on its folder by path: one whose path leads elsewhere
        // by now would work on that other folder.
        if (!same_folder(*opened, open_recording(folder))) {
            deps_.logger->line("recovered the interrupted recording " + shown +
                               ", but its path no longer leads to it; no job is queued");
            continue;
        }
        // pipeline.json names the kind when a job was ever queued for the
        // folder; a recording that never stopped has none, and was made with
        // the kind that the last start remembered.
        RecordingType kind = copy.last_type;
        if (auto state = pipeline_state::read_state(opened->via())) kind = state->kind;
        (void)after_stop(std::move(recovered), kind, &*opened, JobOrigin::Program);
    }
}

}  // namespace tolvarin
