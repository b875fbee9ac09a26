/*
 * Turns paths handed in from outside into recordings in a project. Paths are expanded and probed
 * into candidates for a choice, either at once or after waiting in a shared, locked list of offers
 * that is emptied when taken. The import itself then works from the request alone: it finds or
 * creates the project, imports item by item and queues a pipeline job for each recording made.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/app_core.h"
#include "core/settings/languages.h"
#include "core/storage/project_names.h"
#include "core/storage/projects.h"
#include "library/import/expand.h"
#include "library/import/import_file.h"
#include "library/import/probe.h"
#include "pipeline/templates/template_seeding.h"

namespace tolvarin {

namespace fs = std::filesystem;
using Kind = AppError::Kind;

namespace {

// Gives one candidate per path, in the same order, so callers must filter the paths beforehand.
std::vector<import::ImportCandidate> probe_all(const std::vector<fs::path>& paths) {
    std::vector<import::ImportCandidate> candidates;
    candidates.reserve(paths.size());
    for (const fs::path& path : paths) candidates.push_back(import::probe(path));
    return candidates;
}

}  // namespace

std::vector<import::ImportCandidate> AppCore::probe_import(const std::vector<std::string>& paths) {
    return probe_all(import::expand(paths));
}

// An error return means that no item was imported. Once the loop starts, failures stay with their
// item: of three files, if the second cannot be imported and the third cannot be queued, `failed`
// holds one entry and `folders` two.
Result<import::ImportOutcome> AppCore::import_recordings(const import::ImportRequest& request,
                                                         import::ImportSource source) {
    // Both checks come before the wait and before a project can be created, so a refused request
    // leaves nothing behind.
    if (!languages::is_valid_language(request.language)) return std::unexpected(AppError(Kind::InvalidLanguage));
    if (request.items.empty()) {
        return std::unexpected(AppError(Kind::ImportFailed, "Choose at least one file to import"));
    }
    // Never beside the start's removal of imports cut short: it would take
    // this import's folder for one of them.
    imports_cleared_->wait();
    // Copied once, so that the project, the files and the jobs share one root even if the setting
    // changes meanwhile.
    const fs::path root = settings().root;
    std::string project;
    if (auto found = storage::resolve_project(root, request.project)) {
        project = std::move(*found);
    } else if (found.error().kind() == Kind::ProjectNotFound) {
        project = TRY(storage::validate_project_name(request.project));
        TRY(storage::create_project(root, project));
        (void)templates::seed_project(root, project);
        sync_watch_folders();
    } else {
        return std::unexpected(found.error());
    }
    // A job follows the setting unless the import chose another language.
    std::optional<std::string> language;
    if (request.language != settings().language) language = request.language;

    import::ImportOutcome outcome;
    outcome.project = project;
    for (const import::ImportItem& item : request.items) {
        auto imported = import::import_file(root, project, item, source, deps_.encoder, *deps_.clock);
        if (!imported) {
            outcome.failed.push_back({import::file_name_text(fs::path(item.path)), imported.error().message()});
            continue;
        }
        std::string folder = imported->folder.filename().string();
        // What the watched folder brings is imported with nobody there to
        // answer a question.
        const JobOrigin origin = source == import::ImportSource::Watch ? JobOrigin::Program : JobOrigin::User;
        if (auto queued =
                enqueue(pipeline::PipelineJob{root, project, folder, language, request.kind}, true, nullptr, origin);
            !queued) {
            // The recording is already in the library, so its folder still counts as imported and
            // the error goes to the sink.
            deps_.sink->app_error(queued.error());
        }
        outcome.folders.push_back(std::move(folder));
    }
    report();
    return outcome;
}

// Adds to what is already waiting, in order of arrival: offers A, B followed by B, C leave A, B,
// C.
void AppCore::offer_import(const std::vector<std::string>& paths) {
    import_offers_.with_locked([&](std::vector<fs::path>& offers) {
        for (fs::path& path : import::expand(paths)) {
            if (std::ranges::find(offers, path) == offers.end()) offers.push_back(std::move(path));
        }
    });
}

// Swapping the list for an empty one under the lock hands each offer to one caller only; the file
// checks and probing then run without the lock.
std::vector<import::ImportCandidate> AppCore::take_import_offers() {
    std::vector<fs::path> offers =
        import_offers_.with_locked([](std::vector<fs::path>& waiting) { return std::exchange(waiting, {}); });
    // A file may have gone since it was offered, so paths whose status cannot be read are dropped.
    std::erase_if(offers, [](const fs::path& path) {
        std::error_code ec;
        (void)fs::status(path, ec);
        return static_cast<bool>(ec);
    });
    return probe_all(offers);
}

}  // namespace tolvarin
