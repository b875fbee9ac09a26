// The import sheet's commands and the Import pane's: each decodes, runs one
// core operation on a blocking worker and answers its value or its error.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/settings/recording_type.h"
#include "core/text/unicode.h"
#include "ipc/commands/command_frame.h"
#include "library/import/import_records.h"
#include "library/import/import_source.h"
#include "library/watch/suggested_dir.h"

namespace tolvarin::ipc {

namespace {

// Services are checked before the arguments, so a missing core is reported even when the JSON is
// wrong too. Both need and decode answer their own failure, which is why the early returns send
// nothing.
void probe_import(CommandTask& task) {
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    auto args = task.decode<std::vector<std::string>>("paths");
    if (!args) return;
    // Captures a copy of the shared pointer, since the local variables are gone by the time the
    // worker runs. The path list is moved out of the one-element tuple to spare a copy.
    run_blocking(task.rt, std::move(task.respond),
                 [core = *core, paths = std::get<0>(std::move(*args))] { return core->probe_import(paths); });
}

// Always the source `file`: only the watcher records `watch`.
void import_recordings(CommandTask& task) {
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    auto args = task.decode<import::ImportRequest>("request");
    if (!args) return;
    run_blocking(task.rt, std::move(task.respond), [core = *core, request = std::get<0>(std::move(*args))] {
        return core->import_recordings(request, import::ImportSource::File);
    });
}

void take_import_offers(CommandTask& task) {
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    run_blocking(task.rt, std::move(task.respond), [core = *core] { return core->take_import_offers(); });
}

void set_watch(CommandTask& task) {
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    auto args = task.decode<std::optional<std::string>, bool, RecordingType>("dir", "on", "kind");
    if (!args) return;
    // Keeps the decoded tuple whole and unpacks it on the worker. The type list, the key list and
    // the bindings must share one order: dir, on, kind.
    run_blocking(task.rt, std::move(task.respond), [core = *core, args = std::move(*args)] {
        const auto& [dir, on, kind] = args;
        return core->set_watch(dir, on, kind);
    });
}

void set_offer_downloads(CommandTask& task) {
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    auto args = task.decode<bool>("enabled");
    if (!args) return;
    run_blocking(task.rt, std::move(task.respond),
                 [core = *core, enabled = std::get<0>(*args)] { return core->set_offer_downloads(enabled); });
}

// Light work on the task's own thread: nothing is created or saved, the
// user's choice goes through set_watch.
void suggested_watch_folder(CommandTask& task) {
    auto app = task.need(task.services.app, "app");
    if (!app) return;
    // Without a home folder there is nothing to search from, so this is an error. Finding no
    // suggestion below is not: it answers an empty optional as a normal value.
    const std::optional<std::filesystem::path> home = (*app)->home_folder();
    if (!home) {
        task.respond(error_answer(AppError::io("no home folder")));
        return;
    }
    const auto suggested = watch::suggested_dir(*home);
    std::optional<std::string> text;
    if (suggested) text = text::lossy_utf8(suggested->string());
    task.respond(value_answer(text));
}

// A folder that is set but not watched is revealed all the same.
void reveal_watch_folder(CommandTask& task) {
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    // A missing opener is reported under the name core, because core is the only parameter the
    // command table lists for this command.
    auto opener = task.need(task.services.opener, "core");
    if (!opener) return;
    run_blocking(task.rt, std::move(task.respond), [core = *core, opener = *opener]() -> Result<void> {
        // Settings are read on the worker, so the folder revealed is the one set when the job
        // runs, not when the call arrived.
        const Settings settings = core->settings();
        if (!settings.watch_dir) return fail(AppError::io("No import folder is set"));
        return opener->open_path(*settings.watch_dir);
    });
}

}  // namespace

// Each name must match its command table entry exactly. emplace keeps an existing entry, so a name
// registered twice would keep its first body.
void add_import_commands(AsyncBodies& bodies) {
    bodies.emplace("probe_import", &probe_import);
    bodies.emplace("import_recordings", &import_recordings);
    bodies.emplace("take_import_offers", &take_import_offers);
    bodies.emplace("set_watch", &set_watch);
    bodies.emplace("set_offer_downloads", &set_offer_downloads);
    bodies.emplace("suggested_watch_folder", &suggested_watch_folder);
    bodies.emplace("reveal_watch_folder", &reveal_watch_folder);
}

}  // namespace tolvarin::ipc
