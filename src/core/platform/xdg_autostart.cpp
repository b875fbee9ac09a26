/*
 * Turns opening at login on and off by writing or removing one desktop entry, and reads that file
 * back to tell the current state. The object keeps no on/off flag, so each question goes to the
 * disk and sees what the desktop changed meanwhile. for_this_process finds the folder and the
 * executable; a failure there is kept in the object and comes out only when a method needs the
 * missing part. The entry's text is built from the program's path, which exec_value escapes in two
 * passes.
 */
#include "core/platform/xdg_autostart.h"

#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>

#include "core/files/atomic.h"
#include "core/text/unicode.h"

namespace tolvarin::autostart {

namespace fs = std::filesystem;

namespace {

// An entry is a few hundred bytes; anything far larger is not ours.
constexpr std::uint64_t kEntryCap = 64 * 1024;
// The owner reads and writes, everyone else only reads.
constexpr std::uint32_t kEntryMode = 0644;

AppError read_failed(const AppError& why) { return AppError::io("Could not read the login item: " + why.message()); }

AppError turn_failed(bool enabled, const AppError& why) {
    return AppError::io(std::string("Could not turn ") + (enabled ? "on" : "off") +
                        " opening at login: " + why.message());
}

// The desktop can switch an entry off without deleting it.
bool marked_hidden(std::string_view entry) {
    while (!entry.empty()) {
        const auto end = entry.find('\n');
        // Trimming lets an indented line, or one that ends in a carriage return, still match.
        const std::string_view line = text::trim_white_space(entry.substr(0, end));
        // After the last line the rest becomes empty, which ends the loop even when the file has
        // no final line feed.
        entry = end == std::string_view::npos ? std::string_view() : entry.substr(end + 1);
        if (line == "Hidden=true") return true;
    }
    return false;
}

std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

// Quotes first and escapes the result second, the reverse of the order in which a launcher undoes
// them. The path /opt/a$b becomes "/opt/a\$b" in the first pass and "/opt/a\\$b" in the second; a
// backslash in the path ends up as four.
std::string exec_value(const fs::path& program) {
    // Inside the quotes of an argument, these four are escaped with a
    // backslash; "%" starts a field code and is doubled.
    std::string quoted = "\"";
    for (char c : program.native()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        // Adds the extra percent sign; the next line adds the character itself.
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // The value is then a string of the entry file, whose own escapes are
    // undone before the quoting is read: a backslash is written twice.
    std::string value;
    for (char c : quoted) {
        switch (c) {
            case '\\': value += "\\\\"; break;
            case '\n': value += "\\n"; break;
            case '\t': value += "\\t"; break;
            case '\r': value += "\\r"; break;
            default: value += c;
        }
    }
    return value;
}

namespace {

// Both entry forms share this text and differ only in the Exec value. Changing any of it also
// changes what renew_earlier_entry recognizes, because that compares whole files.
std::string entry_with_exec(const std::string& exec) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tolvarin\n"
           "Comment=Records conversations and turns them into documents\n"
           "Exec=" + exec + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

}  // namespace

std::string desktop_entry(const fs::path& program) {
    // A plain start: the program chooses OpenMP's wait policy itself.
    return entry_with_exec(exec_value(program));
}

std::string earlier_desktop_entry(const fs::path& program) {
    return entry_with_exec("env OMP_WAIT_POLICY=passive " + exec_value(program));
}

XdgAutostart::XdgAutostart(Result<fs::path> folder, fs::path program)
    : folder_(std::move(folder)), program_(std::move(program)) {}

XdgAutostart XdgAutostart::for_this_process() {
    const platform::FolderEnvironment env{
        .home = env_value("HOME"), .xdg_config_home = env_value("XDG_CONFIG_HOME"), .xdg_data_home = std::nullopt};
    Result<fs::path> folder = platform::config_home(env);
    if (folder) *folder /= "autostart";
    std::error_code ec;
    // The link leads to the running executable wherever it was started from. If it can't be read,
    // the path stays empty: turning on is then refused, while turning off and asking still work.
    fs::path program = fs::read_symlink("/proc/self/exe", ec);
    return XdgAutostart(std::move(folder), ec ? fs::path() : std::move(program));
}

Result<bool> XdgAutostart::is_enabled() {
    if (!folder_) return std::unexpected(read_failed(folder_.error()));
    auto entry = atomic::read_regular_under(*folder_ / kDesktopFileName, kEntryCap, std::nullopt);
    if (!entry) {
        // No file is the normal off state; any other failure is reported, since the state is then
        // unknown.
        if (entry.error() == AppError::io(IoKind::NotFound)) return false;
        return std::unexpected(read_failed(entry.error()));
    }
    return !marked_hidden(*entry);
}

Result<void> XdgAutostart::set_enabled(bool enabled) {
    if (!folder_) return std::unexpected(turn_failed(enabled, folder_.error()));
    const fs::path entry = *folder_ / kDesktopFileName;
    std::error_code ec;
    if (!enabled) {
        // Removing a file that does not exist sets no error, so turning off twice succeeds.
        fs::remove(entry, ec);
        if (ec) return std::unexpected(turn_failed(false, AppError::from_error_code(ec)));
        return {};
    }
    if (program_.empty() || !program_.is_absolute()) {
        return std::unexpected(turn_failed(true, AppError::io("the program's own path is unknown")));
    }
    // A folder that already exists is no error here.
    fs::create_directories(*folder_, ec);
    if (ec) return std::unexpected(turn_failed(true, AppError::from_error_code(ec)));
    // The whole file is replaced, so an entry that was marked hidden counts as on again.
    if (auto written = atomic::write_atomic_mode(entry, desktop_entry(program_), kEntryMode); !written) {
        return std::unexpected(turn_failed(true, written.error()));
    }
    return {};
}

Result<bool> XdgAutostart::renew_earlier_entry() {
    // Nothing to renew is not a failure: a missing folder, path or entry gives false, and so does
    // an entry that can't be read. Only a failed write gives an error.
    if (!folder_ || program_.empty() || !program_.is_absolute()) return false;
    const fs::path entry = *folder_ / kDesktopFileName;
    auto text = atomic::read_regular_under(entry, kEntryCap, std::nullopt);
    // The comparison is exact, so an entry with a single edited character, or one for another
    // path, is left alone.
    if (!text || *text != earlier_desktop_entry(program_)) return false;
    if (auto written = atomic::write_atomic_mode(entry, desktop_entry(program_), kEntryMode); !written)
        return std::unexpected(written.error());
    return true;
}

}  // namespace tolvarin::autostart
