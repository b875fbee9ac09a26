#include "core/platform/app_folders.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files/unique_fd.h"

namespace tolvarin::platform {
namespace {

namespace fs = std::filesystem;

// A user-dirs.dirs is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kUserDirsCap = 64 * 1024;

constexpr std::string_view kDocumentsKey = "XDG_DOCUMENTS_DIR";

// Relative values of the XDG variables must be ignored, as must an empty one.
std::optional<fs::path> absolute_value(const std::optional<std::string>& value) {
    if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
    return fs::path(*value);
}

Result<fs::path> home_dir(const FolderEnvironment& env) {
    auto home = absolute_value(env.home);
    if (!home) return fail(AppError::io(IoKind::NotFound));
    return *home;
}

Result<fs::path> data_home(const FolderEnvironment& env) {
    if (auto dir = absolute_value(env.xdg_data_home)) return *dir;
    return TRY(home_dir(env)) / ".local" / "share";
}

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && (s[0] == ' ' || s[0] == '\t')) s.remove_prefix(1);
    return s;
}

// One line of the file: KEY="value", the value as the shell reads it inside
// double quotes (a backslash takes the next character literally).
std::optional<fs::path> entry_from_line(std::string_view line, std::string_view key,
                                        const std::optional<fs::path>& home) {
    line = skip_blanks(line);
    if (!line.starts_with(key)) return std::nullopt;
    line = skip_blanks(line.substr(key.size()));
    if (!line.starts_with('=')) return std::nullopt;
    line = skip_blanks(line.substr(1));
    if (!line.starts_with('"')) return std::nullopt;
    line.remove_prefix(1);

    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            value += line[++i];
        } else if (line[i] == '"') {
            closed = true;
            break;
        } else {
            value += line[i];
        }
    }
    if (!closed) return std::nullopt;

    std::string_view v = value;
    if (v.starts_with("$HOME") && (v.size() == 5 || v[5] == '/')) {
        if (!home) return std::nullopt;
        v.remove_prefix(5);
        while (v.starts_with('/')) v.remove_prefix(1);
        while (v.ends_with('/')) v.remove_suffix(1);
        return v.empty() ? *home : *home / v;
    }
    if (!v.starts_with('/')) return std::nullopt;
    while (v.size() > 1 && v.ends_with('/')) v.remove_suffix(1);
    return fs::path(v);
}

// The whole of a small regular file, following symbolic links; nothing when
// it is missing, unreadable, not a regular file or too large. Opened without
// blocking so that a named pipe in its place cannot stall the start.
std::optional<std::string> read_small_file(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kUserDirsCap) {
        return std::nullopt;
    }
    std::string text;
    char buf[4096];
    while (true) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() > kUserDirsCap) return std::nullopt;
    }
    return text;
}

std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

Result<fs::path> config_home(const FolderEnvironment& env) {
    if (auto dir = absolute_value(env.xdg_config_home)) return *dir;
    return TRY(home_dir(env)) / ".config";
}

std::optional<fs::path> documents_from_user_dirs(std::string_view user_dirs, const std::optional<fs::path>& home) {
    return user_dir_entry(user_dirs, kDocumentsKey, home);
}

std::optional<fs::path> user_dir_entry(std::string_view user_dirs, std::string_view key,
                                       const std::optional<fs::path>& home) {
    // Like the shell that sources the file, the last assignment wins.
    std::optional<fs::path> found;
    while (!user_dirs.empty()) {
        auto end = user_dirs.find('\n');
        std::string_view line = user_dirs.substr(0, end);
        user_dirs = end == std::string_view::npos ? std::string_view() : user_dirs.substr(end + 1);
        if (auto dir = entry_from_line(line, key, home)) found = std::move(dir);
    }
    return found;
}

Result<AppFolders> resolve_app_folders(const FolderEnvironment& env, std::optional<std::string_view> user_dirs) {
    AppFolders folders;
    folders.config = TRY(config_home(env)) / kAppFolderName;
    folders.data = TRY(data_home(env)) / kAppFolderName;

    std::optional<fs::path> home = absolute_value(env.home);
    std::optional<fs::path> documents;
    if (user_dirs) documents = documents_from_user_dirs(*user_dirs, home);
    // A minimal system has no user-dirs entry; Documents in the home folder is
    // the usual place then.
    if (!documents) documents = TRY(home_dir(env)) / "Documents";
    folders.documents = std::move(*documents);
    return folders;
}

Result<AppFolders> find_app_folders() {
    FolderEnvironment env{
        .home = env_value("HOME"),
        .xdg_config_home = env_value("XDG_CONFIG_HOME"),
        .xdg_data_home = env_value("XDG_DATA_HOME"),
    };
    std::optional<std::string> user_dirs;
    if (auto dir = config_home(env)) user_dirs = read_small_file(*dir / "user-dirs.dirs");
    return resolve_app_folders(env, user_dirs);
}

std::optional<fs::path> find_downloads_folder() {
    const FolderEnvironment env{
        .home = env_value("HOME"), .xdg_config_home = env_value("XDG_CONFIG_HOME"), .xdg_data_home = std::nullopt};
    const std::optional<fs::path> home = absolute_value(env.home);
    if (auto dir = config_home(env)) {
        if (auto user_dirs = read_small_file(*dir / "user-dirs.dirs")) {
            if (auto found = user_dir_entry(*user_dirs, "XDG_DOWNLOAD_DIR", home)) return found;
        }
    }
    if (!home) return std::nullopt;
    return *home / "Downloads";
}

std::optional<fs::path> find_home_folder() { return absolute_value(env_value("HOME")); }

std::optional<fs::path> find_temp_folder() { return absolute_value(env_value("TMPDIR")); }

}  // namespace tolvarin::platform
