/*
 * Checks requested settings changes, saves them through the store behind settings_, and calls
 * report() once that lock is released. Simple setters go through change_and_report, while
 * set_last, set_pipeline_settings and set_watch arrange the steps themselves because they need
 * other locks, checks against the current values, or work after the save. The watch folder is
 * stored as given and resolved again at each use, so sync_watch_folders has to run after the save
 * it depends on.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/app_core.h"
#include "app/own_folders.h"
#include "core/settings/languages.h"
#include "core/settings/ollama_validation.h"
#include "core/storage/archive.h"
#include "core/storage/library_root.h"
#include "core/storage/projects.h"
#include "library/watch/project_folders.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;
using recording::recorder::Recorder;
using Kind = AppError::Kind;

constexpr std::string_view kExportNotAbsolute = "The export folder must be an absolute path";

// Stops at the first file that is not ready; a store with no specs counts as ready.
bool all_ready(const whisper_model::ModelStore& store) {
    return std::ranges::all_of(store.specs(), [&](const whisper_model::ModelSpec& spec) {
        return whisper_model::ModelStore::file_ready(store.dir(), spec);
    });
}

}  // namespace

// The result is read under the same lock as the update, so no other change can slip in between.
// The callback runs with settings_ held and should touch only the Settings it is given.
Result<Settings> AppCore::change_settings(const std::function<void(Settings&)>& change) {
    return settings_.with_locked([&](SettingsStore& store) -> Result<Settings> {
        TRY(store.update(change));
        return store.settings();
    });
}

// Reports after a failed save too; the caller still gets the error.
Result<Settings> AppCore::change_and_report(const std::function<void(Settings&)>& change) {
    Result<Settings> changed = change_settings(change);
    report();
    return changed;
}

Result<Settings> AppCore::set_last(std::string_view project, RecordingType kind) {
    // Stands as the answer when a start owns the flag or a recording is running; otherwise the
    // outcome of the save, error included, replaces it.
    Result<Settings> result = fail(AppError(Kind::AlreadyRecording));
    // Holding the start flag and the recorder lock keeps a recording from
    // starting between the check and the save. A flag that a running start
    // owns is never cleared here.
    bool expected = false;
    if (starting_.compare_exchange_strong(expected, true)) {
        {
            // settings_ is taken inside this lock, so code holding settings_ must not wait for
            // recorder_. The inner scope lets the recorder go before the flag is cleared.
            auto recorder = recorder_.lock();
            if (!recorder->status().recording) {
                result = change_settings([&](Settings& s) {
                    s.last_project = std::string(project);
                    s.last_type = kind;
                });
            }
        }
        starting_.store(false);
    }
    report();
    return result;
}

// A bad URL or model name refuses the whole input before the lock, whichever provider is chosen,
// and without a report. Refusals inside the lambda leave only the lambda, so report() still runs
// for them.
Result<Settings> AppCore::set_pipeline_settings(const PipelineSettingsInput& input) {
    const std::string url = TRY(settings::validate_ollama_url(input.ollama_base_url));
    const std::string model = TRY(settings::validate_ollama_model(input.ollama_model));
    Result<Settings> result = settings_.with_locked([&](SettingsStore& store) -> Result<Settings> {
        const Settings& current = store.settings();
        // Only a switch to Whisper is checked. If Whisper is already saved and its files are gone,
        // a change to the Ollama URL alone still goes through; the Local provider below follows
        // the same rule.
        if (input.transcription == TranscriptionEngine::Whisper &&
            current.transcription != TranscriptionEngine::Whisper) {
            if (!deps_.whisper_available) return fail(AppError(Kind::WhisperUnavailable));
            if (!all_ready(*deps_.whisper_models)) return fail(AppError(Kind::WhisperModelMissing));
        }
        if (input.transform_provider == TransformProvider::Local &&
            current.transform_provider != TransformProvider::Local) {
            if (!deps_.writer_engine) return fail(AppError(Kind::WriterUnavailable));
            if (!all_ready(*deps_.writer_models)) return fail(AppError(Kind::WriterModelMissing));
        }
        TRY(store.update([&](Settings& s) {
            s.transcription = input.transcription;
            s.transform_provider = input.transform_provider;
            s.ollama_base_url = url;
            s.ollama_model = model;
        }));
        return store.settings();
    });
    report();
    return result;
}

Result<Settings> AppCore::set_screenshot_prefs(ScreenshotPlacement placement, ScreenshotLinks links) {
    return change_and_report([&](Settings& s) {
        s.screenshot_placement = placement;
        s.screenshot_links = links;
    });
}

Result<Settings> AppCore::set_language(std::string_view language) {
    if (!languages::is_valid_language(language)) return fail(AppError(Kind::InvalidLanguage));
    return change_and_report([&](Settings& s) { s.language = std::string(language); });
}

Result<Settings> AppCore::update_prefs(const std::function<void(Settings&)>& change) {
    return change_and_report(change);
}

Result<Settings> AppCore::set_share_defaults(const ShareDefaults& share) {
    return change_and_report([&](Settings& s) { s.share = share; });
}

// Only the form of the path is tested: "out/notes" is refused, "/out/notes" is saved whether or
// not it exists.
Result<Settings> AppCore::set_export_dir(const fs::path& folder) {
    if (!folder.is_absolute()) return fail(AppError::io(std::string(kExportNotAbsolute)));
    return change_and_report([&](Settings& s) { s.export_dir = folder; });
}

// Without a folder the watch is cleared and switched off, even when on is true.
Result<Settings> AppCore::set_watch(const std::optional<std::string>& folder, bool on, RecordingType kind) {
    if (folder) {
        const fs::path resolved = TRY(storage::check_watch_choice(fs::path(*folder), settings().root, own_folders()));
        std::error_code ec;
        // A directory that already exists is no error here; a failure returns before anything is
        // saved.
        fs::create_directories(resolved, ec);
        if (ec) return fail(AppError::from_error_code(ec));
    }
    Result<Settings> result = change_settings([&](Settings& s) {
        // Kept as the user wrote it, not in its resolved form.
        s.watch_dir = folder ? std::optional<fs::path>(fs::path(*folder)) : std::nullopt;
        s.watch_on = folder.has_value() && on;
        s.watch_kind = kind;
    });
    report();
    // The sync reads the settings afresh, so it must follow the save.
    if (result) sync_watch_folders();
    return result;
}

Result<Settings> AppCore::set_offer_downloads(bool enabled) {
    return change_and_report([&](Settings& s) { s.offer_downloads = enabled; });
}

// Checks the saved folder again, since the root it was accepted against may have changed; an unset
// or refused folder gives nullopt.
std::optional<fs::path> AppCore::usable_watch_dir(const Settings& settings) {
    if (!settings.watch_dir) return std::nullopt;
    Result<fs::path> resolved = storage::check_watch_choice(*settings.watch_dir, settings.root, own_folders());
    if (!resolved) return std::nullopt;
    return std::move(*resolved);
}

void AppCore::sync_watch_folders() {
    const Settings copy = settings();
    if (!copy.watch_on) return;
    const std::optional<fs::path> watch_dir = usable_watch_dir(copy);
    if (!watch_dir) return;
    auto projects = storage::list_projects(copy.root);
    if (!projects) return;
    // Archived projects are dropped first, so no folder is requested for them.
    std::erase_if(*projects, [&](const std::string& name) { return archive::is_archived(copy.root / name); });
    watch::ensure_project_folders(*watch_dir, *projects);
}

}  // namespace tolvarin
