#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/result.h"

namespace tolvarin::platform {

// The name of our folder inside the configuration and data folders.
inline constexpr std::string_view kAppFolderName = "tolvarin";

// The folders the composition root needs at start. None of them is created
// or checked here.
struct AppFolders {
    std::filesystem::path config;     // settings.json lives here
    std::filesystem::path data;       // keys.json and the models
    std::filesystem::path documents;  // the default library root goes inside

    friend bool operator==(const AppFolders&, const AppFolders&) = default;
};

// The environment values the look-up depends on; unset variables are absent.
struct FolderEnvironment {
    std::optional<std::string> home;
    std::optional<std::string> xdg_config_home;
    std::optional<std::string> xdg_data_home;
};

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config. Fails
// (Io NotFound) when that needs a HOME that is unset, empty or relative.
Result<std::filesystem::path> config_home(const FolderEnvironment& env);

// The XDG_DOCUMENTS_DIR entry of a user-dirs.dirs text, in its
// XDG_DOCUMENTS_DIR="$HOME/Documents" or ="/absolute/path" form. Nothing when
// the entry is missing or malformed, or when it is relative to a home that
// is not given.
std::optional<std::filesystem::path> documents_from_user_dirs(std::string_view user_dirs,
                                                              const std::optional<std::filesystem::path>& home);

// The entry `key` (XDG_DOWNLOAD_DIR, say) of a user-dirs.dirs text, read as
// documents_from_user_dirs reads its entry.
std::optional<std::filesystem::path> user_dir_entry(std::string_view user_dirs, std::string_view key,
                                                    const std::optional<std::filesystem::path>& home);

// The pure look-up: the configuration folder $XDG_CONFIG_HOME/tolvarin (else
// ~/.config/tolvarin), the data folder $XDG_DATA_HOME/tolvarin (else
// ~/.local/share/tolvarin), and Documents from the user-dirs text, else
// ~/Documents. Fails (Io NotFound) when a folder needs HOME and HOME is
// unset, empty or relative.
Result<AppFolders> resolve_app_folders(const FolderEnvironment& env, std::optional<std::string_view> user_dirs);

// The look-up for this process: its environment and the user's
// user-dirs.dirs in the configuration home.
Result<AppFolders> find_app_folders();

// The user's Downloads folder for this process: the XDG_DOWNLOAD_DIR entry
// of user-dirs.dirs, else ~/Downloads; nothing without an absolute HOME.
std::optional<std::filesystem::path> find_downloads_folder();

// The user's home folder for this process: HOME when it is absolute.
std::optional<std::filesystem::path> find_home_folder();

// The temporary folder this process was given: TMPDIR when it is absolute.
std::optional<std::filesystem::path> find_temp_folder();

}  // namespace tolvarin::platform
