// The About pane's and the gear menu's commands: the build's licence list and
// bill of materials, the fixed links, the Settings window and the menu
// commands. No address or file comes from the page: links come from a fixed
// table, files from the build's resources or a save dialog.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "core/notices/notice_files.h"
#include "core/notices/sbom_url.h"
#include "ipc/command_records.h"
#include "ipc/commands/command_frame.h"
#include "ipc/commands/command_helpers.h"
#include "ipc/commands/link_targets.h"
#include "ipc/commands/menu_commands.h"

namespace tolvarin::ipc {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUnknownMenuCommand = "Unknown menu command";

void licenses(CommandTask& task) {
    auto app = task.need(task.services.app, "app");
    // need has already answered the refusal when it gives null, so the bare return leaves no call
    // open. The same holds after a failed decode below.
    if (!app) return;
    // Only the file reading runs on the blocking worker; the folders are worked out before the
    // post. task.respond is moved from here, so an answer through task after this would be dropped
    // silently.
    run_blocking(task.rt, std::move(task.respond),
                 [dirs = notice_dirs(**app)] { return notices::read_licenses(dirs); });
}

void save_sbom(CommandTask& task) {
    auto app = task.need(task.services.app, "app");
    if (!app) return;
    auto opener = task.need(task.services.opener, "app");
    if (!opener) return;
    share::SaveRequest request{
        .title = "Save SBOM",
        .folder = (*app)->downloads_folder().value_or(fs::path()),
        .file_name = notices::sbom_file_name(task.services.build.version),
        .filter_name = "SPDX JSON",
        .extension = "json",
    };
    // The job holds its own shared pointers to app and opener, so both outlive the wait for the
    // dialog. A cancel is a success with none, a failed dialog or copy is an error, and a failed
    // reveal is ignored because the file is already saved.
    run_blocking(task.rt, std::move(task.respond),
                 [app = *app, opener = *opener, dirs = notice_dirs(**app),
                  request = std::move(request)] -> Result<std::optional<std::string>> {
                     std::optional<fs::path> chosen = TRY(app->save_dialog(request));
                     if (!chosen) return std::nullopt;
                     TRY(notices::copy_sbom(dirs, *chosen));
                     (void)opener->reveal(*chosen);
                     return chosen->string();
                 });
}

// Both link commands pass through here, so a URL that fails is_https becomes an error before the
// opener sees it.
Result<void> open_https(Opener& opener, std::string_view url) {
    if (!is_https(url)) return fail(AppError::io(std::string(kNotHttps)));
    return opener.open_link(url);
}

void open_sbom_online(CommandTask& task) {
    auto opener = task.need(task.services.opener, "app");
    if (!opener) return;
    const BuildInfo& build = task.services.build;
    task.respond(result_answer(open_https(**opener, notices::sbom_url(build.download_base, build.version))));
}

void open_link(CommandTask& task) {
    auto opener = task.need(task.services.opener, "link");
    if (!opener) return;
    // The service is checked before the argument, so a call lacking both gets the service's
    // refusal. decode gives a tuple even for one key, hence get<0>.
    auto args = task.decode<Link>("link");
    if (!args) return;
    task.respond(result_answer(open_https(**opener, link_url(std::get<0>(*args)))));
}

void menu_command(CommandTask& task) {
    auto windows = task.need(task.services.windows, "app");
    if (!windows) return;
    auto args = task.decode<std::string>("id");
    if (!args) return;
    const std::string& id = std::get<0>(*args);
    // An unknown id is answered as an AppError with a code, unlike a bad argument, and never
    // reaches the windows service.
    if (!is_menu_command(id)) {
        task.respond(error_answer(AppError(AppError::Kind::Settings, std::string(kUnknownMenuCommand))));
        return;
    }
    (*windows)->menu_command(id);
    // The same JSON text that result_answer gives for a successful void result.
    task.respond(Answer{true, "null"});
}

void open_settings(CommandTask& task) {
    auto windows = task.need(task.services.windows, "app");
    if (!windows) return;
    // A call without a tab is accepted: get returns an empty optional for a missing key of
    // optional type.
    auto args = task.decode<std::optional<std::string>>("tab");
    if (!args) return;
    task.respond(result_answer((*windows)->open_settings(std::get<0>(*args))));
}

}  // namespace

// The map keys are views, which stay valid because they point at string literals. A name already
// in the map would have its body replaced.
void add_about_commands(AsyncBodies& bodies) {
    bodies["licenses"] = &licenses;
    bodies["save_sbom"] = &save_sbom;
    bodies["open_sbom_online"] = &open_sbom_online;
    bodies["open_link"] = &open_link;
    bodies["menu_command"] = &menu_command;
    bodies["open_settings"] = &open_settings;
}

}  // namespace tolvarin::ipc
