#include "shell/tray/tray.h"

#include <condition_variable>
#include <mutex>
#include <utility>
#include <variant>

#include "shell/tray/tray_actions.h"
#include "shell/tray/tray_menu.h"

namespace tolvarin::shell::tray {

namespace {

// Whether a start from the menu has come back.
class StartWatch {
public:
    // Marks the start as come back when it goes, whether its task ran or
    // was dropped.
    class Done {
    public:
        explicit Done(std::shared_ptr<StartWatch> watch) : watch_(std::move(watch)) {}
        Done(Done&& other) noexcept = default;
        Done& operator=(Done&&) = delete;
        ~Done() {
            if (watch_) watch_->finish();
        }

    private:
        std::shared_ptr<StartWatch> watch_;
    };

    // True when the start had not come back after `after`.
    bool still_running_after(std::chrono::milliseconds after) {
        std::unique_lock lock(mutex_);
        return !finished_changed_.wait_for(lock, after, [this] { return finished_; });
    }

private:
    void finish() {
        std::lock_guard lock(mutex_);
        finished_ = true;
        finished_changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable finished_changed_;
    bool finished_ = false;
};

}  // namespace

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
    if (std::holds_alternative<TrayItem::Quit>(item.value) && parts_.quitting) parts_.quitting();
    // A start is watched from a task of its own: the notice comes when the
    // start has not come back in time; the start's end (or its task dropped
    // unrun) ends the watch at once.
    const bool starts = std::holds_alternative<TrayItem::Start>(item.value) ||
                        std::holds_alternative<TrayItem::StartIn>(item.value);
    auto watch = starts && parts_.notify ? std::make_shared<StartWatch>() : nullptr;
    StartWatch::Done done(watch);
    if (watch) {
        (void)parts_.spawn([watch, notify = parts_.notify, after = parts_.slow_start] {
            if (watch->still_running_after(after)) notify(std::string(kSlowStartTitle), std::string(kSlowStartText));
        });
    }
    return parts_.spawn([controller = parts_.controller, core = parts_.core, show_main = parts_.show_main,
                        exit = parts_.exit, item = std::move(item), done = std::move(done)] {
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
