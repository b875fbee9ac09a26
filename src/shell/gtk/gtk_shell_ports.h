#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "ipc/commands/shell_ports.h"
#include "recording/quick/shell.h"
#include "shell/assets/asset_allow_list.h"
#include "shell/gtk/open_dialogs.h"
#include "shell/gtk/window_poster.h"

namespace tolvarin::shell {

// The commands' view of the desktop shell under GTK.
class GtkShellPorts final : public ipc::ShellPorts {
public:
    struct Folders {
        std::filesystem::path cache;
        std::optional<std::filesystem::path> downloads;
        std::optional<std::filesystem::path> home;
        std::optional<std::filesystem::path> resources;
    };

    // `dialogs`: where the save dialog stays while it is open, read on the
    // main thread; once it is gone the dialog answers as cancelled.
    GtkShellPorts(WindowPoster poster, std::shared_ptr<AssetAllowList> allowed, Folders folders,
                  std::weak_ptr<OpenDialogs> dialogs)
        : poster_(std::move(poster)),
          allowed_(std::move(allowed)),
          folders_(std::move(folders)),
          dialogs_(std::move(dialogs)) {}

    // The pill's own show, which keeps the screenshot hotkey in step; set
    // once the quick-record shell exists.
    void set_pill_shell(std::shared_ptr<quick::Shell> shell) { pill_shell_ = std::move(shell); }

    bool allow_asset(const std::filesystem::path& file) override { return allowed_->allow(file); }
    std::optional<bool> pill_visible() override;
    void hide_pill() override;
    void show_pill() override;
    void screenshot_taken(const ScreenshotTaken& shot) override;
    Result<std::filesystem::path> cache_folder() override { return folders_.cache; }
    std::optional<std::filesystem::path> downloads_folder() override { return folders_.downloads; }
    std::optional<std::filesystem::path> home_folder() override { return folders_.home; }
    std::optional<std::filesystem::path> resource_folder() override { return folders_.resources; }
    Result<void> post_main(std::move_only_function<void()> job) override { return poster_.loop().post(std::move(job)); }
    Result<std::optional<std::filesystem::path>> save_dialog(const share::SaveRequest& request) override;

private:
    WindowPoster poster_;
    std::shared_ptr<AssetAllowList> allowed_;
    const Folders folders_;
    const std::weak_ptr<OpenDialogs> dialogs_;
    std::shared_ptr<quick::Shell> pill_shell_;
};

}  // namespace tolvarin::shell
