// The share and export commands: the share dialog's preview, the three ways
// a package leaves (share sheet, mail draft, saved file), the remembered
// package format and a document as HTML for the clipboard.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "ipc/command_records.h"
#include "ipc/commands/command_frame.h"
#include "ipc/commands/command_helpers.h"
#include "library/share/export_target.h"
#include "library/share/markdown_render.h"
#include "library/share/share_sheet.h"
#include "library/share/staging_prune.h"

namespace tolvarin::ipc {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMailtoScheme = "mailto:";

void share_preview(CommandTask& task) {
    auto app = task.need(task.services.app, "app");
    if (!app) return;
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    auto args = task.decode<std::string, std::string>("project", "folder");
    if (!args) return;
    run_blocking(task.rt, std::move(task.respond), [app = *app, core = *core, args = std::move(*args)] {
        auto preview = core->share_preview(std::get<0>(args), std::get<1>(args));
        // The dialog shows the screenshots as thumbnails, so they must be
        // loadable before it gets the answer; a refused one is skipped.
        if (preview) {
            for (const share::ShareShot& shot : preview->shots) (void)app->allow_asset(shot.path);
        }
        return preview;
    });
}

// The services every way of handing a package on needs; none when one is
// missing, and the task has then been answered.
struct SharePorts {
    std::decay_t<decltype(CommandServices::app)> app;
    std::decay_t<decltype(CommandServices::core)> core;
    std::decay_t<decltype(CommandServices::opener)> opener;
};

std::optional<SharePorts> share_ports(CommandTask& task) {
    auto app = task.need(task.services.app, "app");
    if (!app) return std::nullopt;
    auto core = task.need(task.services.core, "core");
    if (!core) return std::nullopt;
    auto opener = task.need(task.services.opener, "core");
    if (!opener) return std::nullopt;
    return SharePorts{*app, *core, *opener};
}

void share_sheet(CommandTask& task) {
    auto ports = share_ports(task);
    if (!ports) return;
    auto args = task.decode<share::ShareOptions, Anchor>("opts", "anchor");
    if (!args) return;
    auto cache = ports->app->cache_folder();
    if (!cache) {
        task.respond(error_answer(cache.error()));
        return;
    }
    const fs::path staging = *cache / share::kStagingFolderName;
    // Earlier packages stay an hour so the program shared with can read them.
    share::prune(staging);
    run_blocking(task.rt, std::move(task.respond),
                 [app = ports->app, core = ports->core, opener = ports->opener, opts = std::get<0>(std::move(*args)),
                  staging] -> Result<share::ShareResult> {
        share::ShareResult written = TRY(core->write_share_into(opts, staging, true));
        // The answer does not wait for the sheet, nor for what the user
        // picks in it.
        TRY(app->post_main([opener, file = written.path] { share::sheet::show(*opener, file); }));
        return written;
    });
}

void email_recording(CommandTask& task) {
    auto ports = share_ports(task);
    if (!ports) return;
    auto args = task.decode<share::ShareOptions>("opts");
    if (!args) return;
    run_blocking(task.rt, std::move(task.respond),
                 [app = ports->app, core = ports->core, opener = ports->opener,
                  opts = std::get<0>(std::move(*args))] -> Result<share::ShareResult> {
        const fs::path folder = export_dir(*app, *core);
        // The draft first: a recording without a draft leaves no package.
        const std::string url = TRY(core->share_mailto(opts));
        share::ShareResult written = TRY(core->write_share_into(opts, folder, false));
        if (!url.starts_with(kMailtoScheme)) return fail(AppError::io("not a mailto: URL"));
        TRY(opener->open_link(url));
        // A mail link cannot carry an attachment: the user drags the shown
        // file into the draft.
        TRY(opener->reveal(written.path));
        return written;
    });
}

void export_recording(CommandTask& task) {
    auto ports = share_ports(task);
    if (!ports) return;
    auto args = task.decode<share::ShareOptions>("opts");
    if (!args) return;
    run_blocking(task.rt, std::move(task.respond),
                 [app = ports->app, core = ports->core, opener = ports->opener,
                  opts = std::get<0>(std::move(*args))] -> Result<std::optional<share::ShareResult>> {
        // A recording that cannot be shared is refused before any dialog.
        const share::SharePreview preview = TRY(core->share_preview(opts.project, opts.folder));
        const share::SaveRequest request =
            share::export_request(preview.name, opts.format, export_dir(*app, *core));
        const std::optional<fs::path> chosen = TRY(app->save_dialog(request));
        if (!chosen) return std::nullopt;
        const share::ExportTarget target = share::export_target(*chosen, opts.format);
        share::ShareResult written = TRY(core->write_share(opts, target.path, target.placement));
        // Neither remembering the folder nor showing the file fails the export.
        if (const fs::path parent = written.path.parent_path(); !parent.empty()) (void)core->set_export_dir(parent);
        (void)opener->reveal(written.path);
        return written;
    });
}

void set_share_defaults(CommandTask& task) {
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    auto args = task.decode<ShareDefaults>("defaults");
    if (!args) return;
    run_blocking(task.rt, std::move(task.respond),
                 [core = *core, defaults = std::get<0>(*args)] { return core->set_share_defaults(defaults); });
}

// Light enough for the command task itself: no file is read.
void formatted_html(CommandTask& task) {
    auto args = task.decode<std::string>("markdown");
    if (!args) return;
    task.respond(value_answer(share::formatted(std::get<0>(*args)).html));
}

}  // namespace

void add_share_commands(AsyncBodies& bodies) {
    bodies.emplace("share_preview", &share_preview);
    bodies.emplace("share_sheet", &share_sheet);
    bodies.emplace("email_recording", &email_recording);
    bodies.emplace("export_recording", &export_recording);
    bodies.emplace("set_share_defaults", &set_share_defaults);
    bodies.emplace("formatted_html", &formatted_html);
}

}  // namespace tolvarin::ipc
