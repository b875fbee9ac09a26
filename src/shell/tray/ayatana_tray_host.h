#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/tray/tray_host.h"

typedef struct _AppIndicator AppIndicator;

namespace tolvarin::shell::tray {

struct IndicatorConfig {
    std::string id;                  // the StatusNotifierItem's id
    std::filesystem::path icon_dir;  // the glyph is written here as a PNG
};

// The tray as a StatusNotifierItem through libayatana-appindicator. Such an
// item has a menu and no tooltip of its own, so the tooltip becomes its
// title. Menu texts are plain labels: an "_" in a project name stays. Main
// thread only.
class AyatanaTrayHost final : public TrayHost {
public:
    explicit AyatanaTrayHost(IndicatorConfig config);
    ~AyatanaTrayHost() override;
    AyatanaTrayHost(const AyatanaTrayHost&) = delete;
    AyatanaTrayHost& operator=(const AyatanaTrayHost&) = delete;

    Result<void> install(const TrayMenu& menu, const std::string& tooltip,
                         std::function<void(std::string_view id)> activated) override;
    Result<void> set_menu(const TrayMenu& menu) override;
    Result<void> set_tooltip(const std::string& tooltip) override;

    // The icon's name in its theme folder.
    static constexpr std::string_view kIconName = "tolvarin-tray-symbolic";

private:
    using Activated = std::function<void(std::string_view id)>;

    const IndicatorConfig config_;
    AppIndicator* indicator_ = nullptr;
    std::shared_ptr<Activated> activated_;
};

}  // namespace tolvarin::shell::tray
