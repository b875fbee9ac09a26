#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/platform/app_folders.h"
#include "core/platform/autostart.h"

namespace tolvarin::autostart {

// The file name of our entry in the autostart folder.
inline constexpr std::string_view kDesktopFileName = "tolvarin.desktop";

// The Exec value that starts `program` without arguments: the path in
// double quotes with the quoting and string escapes that desktop entry
// files use, so that blanks, quotes, "$", "%" and backslashes in it survive
// the launcher.
std::string exec_value(const std::filesystem::path& program);

// The whole desktop entry that starts `program` at login.
std::string desktop_entry(const std::filesystem::path& program);

// The entry that earlier versions wrote for `program`.
std::string earlier_desktop_entry(const std::filesystem::path& program);

// The login item as an XDG autostart entry: on is the file
// <folder>/tolvarin.desktop (written atomically), off is no such file. An
// entry that the desktop marked Hidden=true counts as off.
class XdgAutostart final : public Autostart {
public:
    // `folder`: the autostart folder, or why there is none (no usable
    // HOME); `program`: the absolute path of the executable.
    XdgAutostart(Result<std::filesystem::path> folder, std::filesystem::path program);
    // $XDG_CONFIG_HOME/autostart (else ~/.config/autostart) and this very
    // executable.
    static XdgAutostart for_this_process();

    Result<bool> is_enabled() override;
    Result<void> set_enabled(bool enabled) override;

    // Earlier versions wrote the entry to start the program through
    // `env OMP_WAIT_POLICY=passive`, a policy the program now leaves to the
    // user: such an entry, exactly as they wrote it for this program, is
    // written again as a plain start. Any other entry stays as it is. True
    // when it was written again.
    Result<bool> renew_earlier_entry();

private:
    Result<std::filesystem::path> folder_;
    std::filesystem::path program_;
};

}  // namespace tolvarin::autostart
