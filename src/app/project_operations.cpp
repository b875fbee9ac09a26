/*
 * Lists, creates, renames, trashes, archives and reveals the projects below the library root, and
 * changes that root. An operation on an existing project first resolves the given name to its
 * folder. Renaming, trashing and archiving then take the recorder lock, followed by the in-flight
 * lock, and keep both from the idle check until the folder and the last-used project in the
 * settings have changed. Reports go out after those locks are released, on refusal as well as
 * success.
 */
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/app_core.h"
#include "app/own_folders.h"
#include "core/storage/archive.h"
#include "core/storage/library_root.h"
#include "core/storage/make_folders.h"
#include "core/storage/project_names.h"
#include "core/storage/projects.h"
#include "library/watch/project_folders.h"
#include "pipeline/templates/legacy_templates.h"
#include "pipeline/templates/template_layers.h"
#include "pipeline/templates/template_seeding.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;
using recording::recorder::Recorder;
using Kind = AppError::Kind;

constexpr std::string_view kInbox = "Inbox";
constexpr std::string_view kInboxArchive = "Inbox can't be archived";

// The name of the project a recording folder belongs to.
std::string project_of(const fs::path& recording_folder) { return recording_folder.parent_path().filename().string(); }

}  // namespace

// The default root in Documents is on the local disk and made whenever it is
// missing; any other root that is absent is on a drive that is away, and
// making it would start an empty library in its place.
Result<void> AppCore::usable_root(const fs::path& root) const {
    // Paths are compared as written, without following links, so the default folder reached by
    // another path takes the stricter branch and must already exist.
    const fs::path default_root =
        settings_.with_locked([](const SettingsStore& store) { return store.default_root(); });
    if (root == default_root) return storage::create_dir_all(root);
    return storage::require_root(root);
}

// Takes the locked contents rather than locking itself, so a caller can act on the answer before
// it goes stale. Recording wins over processing: with a recording running in "Work" and an older
// one from "Work" still in flight, the answer is Recording.
ProjectActivity AppCore::activity_of(const Recorder& recorder, const InFlightSet& in_flight, std::string_view project) {
    if (std::optional<fs::path> running = recorder.dir()) {
        if (storage::names_match(project_of(*running), project)) return ProjectActivity::Recording;
    }
    // Any one matching folder is enough; for "/lib/Work/Call" the name compared is "Work".
    for (const fs::path& folder : in_flight) {
        if (storage::names_match(project_of(folder), project)) return ProjectActivity::Processing;
    }
    return ProjectActivity::Idle;
}

Result<ProjectActivity> AppCore::project_activity(std::string_view project) {
    const fs::path root = settings().root;
    const std::string resolved = TRY(storage::resolve_project(root, project));
    // Same lock order as in the operations that change a project; taking the two the other way
    // round could deadlock with them.
    auto recorder = recorder_.lock();
    auto in_flight = in_flight_.lock();
    return activity_of(*recorder, *in_flight, resolved);
}

Result<std::vector<std::string>> AppCore::list_projects() { return storage::list_projects(settings().root); }

Result<std::vector<std::string>> AppCore::archived_projects() {
    const fs::path root = settings().root;
    std::vector<std::string> names = TRY(storage::list_projects(root));
    // The marker is looked up on disk for each project, so the answer follows the folders and not
    // a cached list.
    std::erase_if(names, [&](const std::string& name) { return !archive::is_archived(root / name); });
    return names;
}

Result<std::vector<std::string>> AppCore::create_project(std::string_view name) {
    // The root is copied once, so the project is created and listed in the same library even if
    // the setting changes meanwhile.
    const fs::path root = settings().root;
    // The name is checked before the root is touched, so a bad name leaves no folder behind.
    const std::string project = TRY(storage::validate_project_name(name));
    TRY(usable_root(root));
    TRY(storage::create_project(root, project));
    (void)templates::seed_project(root, project);
    // Seeding above may fail without failing the call, because the project folder exists by now.
    sync_watch_folders();
    report();
    return storage::list_projects(root);
}

Result<std::vector<std::string>> AppCore::rename_project(std::string_view old_name, std::string_view typed_name) {
    const fs::path root = settings().root;
    const std::string resolved = TRY(storage::resolve_project(root, old_name));
    // The folder, the watched folder and the settings all take the composed
    // form that the rename gives the folder.
    const std::string new_name = TRY(storage::validate_project_name(typed_name));

    // Carries the first failure out of the locked block, so that the report below still runs
    // before the error is returned.
    Result<void> result;
    {
        auto recorder = recorder_.lock();
        auto in_flight = in_flight_.lock();
        if (activity_of(*recorder, *in_flight, resolved) != ProjectActivity::Idle) {
            result = fail(AppError(Kind::ProjectBusy, resolved));
        } else {
            result = storage::rename_project(root, resolved, new_name);
        }
        if (result) {
            // The watched folder follows on a best-effort basis: nothing it
            // meets may undo the rename that already happened.
            if (std::optional<fs::path> watch_dir = usable_watch_dir(settings())) {
                watch::rename_project_folder(*watch_dir, resolved, new_name);
            }
            result = settings_.with_locked([&](SettingsStore& store) -> Result<void> {
                // Another project being the last used one counts as success and saves nothing.
                if (!storage::names_match(store.settings().last_project, resolved)) return {};
                return store.update([&](Settings& s) { s.last_project = new_name; });
            });
        }
    }
    report();
    // A failure to save the settings also ends here, although the folder already has its new name.
    if (!result) return fail(result.error());
    return storage::list_projects(root);
}

Result<std::vector<std::string>> AppCore::trash_project_with(std::string_view name, Trasher& trash) {
    const fs::path root = settings().root;
    const std::string resolved = TRY(storage::resolve_project(root, name));

    Result<void> result;
    {
        auto recorder = recorder_.lock();
        auto in_flight = in_flight_.lock();
        if (activity_of(*recorder, *in_flight, resolved) != ProjectActivity::Idle) {
            result = fail(AppError(Kind::ProjectBusy, resolved));
        } else {
            // The trasher comes from the caller; the settings are touched only if it succeeds.
            result = trash.trash(root / resolved);
        }
        if (result) {
            result = settings_.with_locked([&](SettingsStore& store) -> Result<void> {
                if (!storage::names_match(store.settings().last_project, resolved)) return {};
                // Without its Inbox the library's newest project takes over.
                std::string next(kInbox);
                // Trashing "Work" while it is the last used project selects "Inbox". Trashing
                // "Inbox" selects the first project still listed, and "Inbox" stays the choice
                // when none is left or the list cannot be read.
                if (storage::names_match(resolved, kInbox)) {
                    auto remaining = storage::list_projects(root);
                    if (remaining && !remaining->empty()) next = remaining->front();
                }
                return store.update([&](Settings& s) { s.last_project = next; });
            });
        }
    }
    report();
    if (!result) return fail(result.error());
    return storage::list_projects(root);
}

Result<std::vector<std::string>> AppCore::set_project_archived(std::string_view name, bool archived) {
    const fs::path root = settings().root;
    const std::string resolved = TRY(storage::resolve_project(root, name));
    // Only archiving is refused for the Inbox; unarchiving it goes through.
    if (archived && storage::names_match(resolved, kInbox)) {
        return fail(AppError(Kind::InvalidProjectName, std::string(kInboxArchive)));
    }

    Result<void> result;
    {
        auto recorder = recorder_.lock();
        auto in_flight = in_flight_.lock();
        // Unarchiving is never refused: a recording start unarchives too.
        if (archived && activity_of(*recorder, *in_flight, resolved) != ProjectActivity::Idle) {
            result = fail(AppError(Kind::ProjectBusy, resolved));
        } else {
            // Opened once, not through a link: a project folder swapped for
            // one after the check above never receives the marker.
            auto folder = atomic::Folder::open_below(root, {resolved});
            // Whatever keeps the folder from being opened is reported as the project not being
            // found.
            result = folder ? archive::set_archived(*folder, archived, deps_.clock->now_local())
                            : Result<void>(fail(AppError(Kind::ProjectNotFound, resolved)));
        }
        // A recording start unarchives its project, so leaving an archived one as last used would
        // bring it back at the next start. Unarchiving leaves the choice alone.
        if (result && archived) {
            result = settings_.with_locked([&](SettingsStore& store) -> Result<void> {
                if (!storage::names_match(store.settings().last_project, resolved)) return {};
                return store.update([&](Settings& s) { s.last_project = std::string(kInbox); });
            });
        }
    }
    sync_watch_folders();
    report();
    if (!result) return fail(result.error());
    return archived_projects();
}

// Resolving first means the opener gets the folder's own name, not the spelling the caller used.
Result<void> AppCore::reveal_project_with(std::string_view name, Opener& opener) {
    const fs::path root = settings().root;
    const std::string resolved = TRY(storage::resolve_project(root, name));
    return opener.open_path(root / resolved);
}

Result<Settings> AppCore::set_root(std::string_view root) {
    // The refusal is the starting value and survives in two cases: the start flag is already
    // taken, or a recording is running. Other outcomes overwrite it.
    Result<Settings> result = fail(AppError(Kind::AlreadyRecording));
    bool expected = false;
    // The start flag is held for the whole change, so no recording start
    // overlaps it; a flag that a running start owns is left alone.
    if (starting_.compare_exchange_strong(expected, true)) {
        {
            auto recorder = recorder_.lock();
            if (!recorder->status().recording) {
                const fs::path chosen(std::string{root});
                // The choice is checked against freshly read system folders, and a refused path
                // never reaches the settings.
                if (auto allowed = storage::check_root_choice(chosen, own_folders()); !allowed) {
                    result = fail(allowed.error());
                } else {
                    result = change_settings([&](Settings& s) { s.root = chosen; });
                }
            }
        }
        // Cleared only by the call that set it, and after the recorder lock is released.
        starting_.store(false);
    }
    report();
    // Templates are prepared only once the new root is saved.
    if (result) prepare_templates();
    return result;
}

// Best effort throughout: an unusable root ends it quietly and template failures are ignored, so a
// root change that has succeeded is not turned into an error.
void AppCore::prepare_templates() {
    const fs::path root = settings().root;
    if (!usable_root(root)) return;
    (void)templates::migrate_legacy(root);
    (void)templates::seed_missing(root / templates::kFolderName);
}

Result<void> AppCore::reveal_templates_with(const std::optional<std::string>& project, Opener& opener) {
    const fs::path root = settings().root;
    if (project) {
        const std::string resolved = TRY(storage::resolve_project(root, *project));
        // Unlike at creation, a seeding failure is returned here, because the folder about to be
        // opened may not exist.
        TRY(templates::seed_project(root, resolved));
        return opener.open_path(root / resolved / templates::kFolderName);
    }
    // Without a project the shared templates below the root are shown, so the root itself must be
    // usable first.
    TRY(usable_root(root));
    (void)templates::migrate_legacy(root);
    TRY(templates::seed_missing(root / templates::kFolderName));
    return opener.open_path(root / templates::kFolderName);
}

}  // namespace tolvarin
