#include "shell/tray/tray.h"

#include "shell/tray/tray_actions.h"
#include "shell/tray/tray_menu.h"

namespace tolvarin::shell::tray {

std::shared_ptr<Tray> Tray::create(std::shared_ptr<TrayHost> host, TrayParts parts) {
    return std::make_shared<Tray>(Token{}, std::move(host), std::move(parts));
}

Result<void> Tray::install(const Settings& settings, const recording::recorder::RecordingStatus& status,
                           const TrayPipeline& pipeline) {
    const TrayMenu menu = build_menu(false, settings, start_in_projects(settings));
    std::weak_ptr<Tray> weak = weak_from_this();
    return host_->install(menu, compose_tooltip(status, settings, pipeline), [weak](std::string_view id) {
        if (auto self = weak.lock()) self->activated(id);
    });
}

void Tray::refresh(const recording::recorder::RecordingStatus& status, const Settings& settings,
                   const TrayPipeline& pipeline) {
    std::string text = compose_tooltip(status, settings, pipeline);
    std::vector<StartInProject> projects;
    if (!status.recording) projects = start_in_projects(settings);
    TrayMenu menu = build_menu(status.recording, settings, projects);

    std::weak_ptr<Tray> weak = weak_from_this();
    (void)parts_.post([weak, menu = std::move(menu), text = std::move(text)] {
        auto self = weak.lock();
        if (!self) return;
        (void)self->host_->set_menu(menu);
        (void)self->host_->set_tooltip(text);
    });
}

void Tray::activated(std::string_view id) {
    auto item = TrayItem::from_id(id);
    if (item) (void)run(std::move(*item));
}

void Tray::quit() {
    // Without a task to stop the recording on, the program still ends.
    if (!parts_.controller || !run(TrayItem::Quit{})) parts_.exit();
}

Result<void> Tray::run(TrayItem item) {
    if (!parts_.controller || !parts_.core) return fail(AppError::io("the tray is not set up"));
    return parts_.spawn([controller = parts_.controller, core = parts_.core, show_main = parts_.show_main,
                        exit = parts_.exit, item = std::move(item)] {
        switch (handle(*controller, *core, item)) {
            case TrayOutcome::ShowMain:
                show_main();
                break;
            case TrayOutcome::Quit:
                exit();
                break;
            case TrayOutcome::Nothing:
                break;
        }
    });
}

}  // namespace tolvarin::shell::tray
