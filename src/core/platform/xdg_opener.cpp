#include "core/platform/xdg_opener.h"

#include <gio/gio.h>

#include <string>
#include <system_error>
#include <utility>

#include "core/platform/detached_process.h"
#include "core/platform/open_policy.h"

namespace tolvarin {
namespace {

constexpr const char* kOpenProgram = "xdg-open";

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr const char* kFileManagerInterface = "org.freedesktop.FileManager1";
// Long enough for the bus to start a file manager that is not running yet,
// short enough that a hung one falls back to the folder soon.
constexpr int kShowItemsTimeoutMs = 5000;

std::expected<void, int> start_open_program(std::string argument) {
    const std::string argv[] = {kOpenProgram, std::move(argument)};
    return storage::start_detached(argv);
}

Result<void> open_in_file_manager(const std::filesystem::path& path) {
    auto started = start_open_program(path.string());
    if (!started)
        return fail(AppError::io("Could not open the file manager: " +
                                 std::system_category().message(started.error())));
    return {};
}

// True when a file manager on the session bus took the request.
bool show_items(const std::filesystem::path& item) {
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* uri = g_filename_to_uri(item.c_str(), nullptr, &error);
    if (uri == nullptr) return false;
    g_autofree gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) return false;
    // A connection of our own rather than the shared one of g_bus_get: the
    // shared connection ends the whole process when the bus goes away, and
    // it keeps the first bus it found for the life of the process.
    g_autoptr(GDBusConnection) bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus == nullptr) return false;
    const gchar* uris[] = {uri, nullptr};
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, kFileManagerName, kFileManagerPath, kFileManagerInterface, "ShowItems",
        g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs,
        nullptr, &error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    return reply != nullptr;
}

}  // namespace

XdgOpener::XdgOpener(RootsProvider allowed_roots) : allowed_roots_(std::move(allowed_roots)) {}

std::vector<std::filesystem::path> XdgOpener::roots() const {
    if (!allowed_roots_) return {};
    return allowed_roots_();
}

Result<void> XdgOpener::open_link(std::string_view link) {
    std::string checked = TRY(open_policy::check_link(link));
    auto started = start_open_program(std::move(checked));
    if (!started)
        return fail(AppError::io(std::string("Could not open ") + kOpenProgram + ": " +
                                 std::system_category().message(started.error())));
    return {};
}

Result<void> XdgOpener::open_path(const std::filesystem::path& path) {
    std::filesystem::path checked = TRY(open_policy::check_path(path, roots()));
    return open_in_file_manager(checked);
}

Result<void> XdgOpener::reveal(const std::filesystem::path& path) {
    std::filesystem::path checked = TRY(open_policy::check_path(path, roots()));
    if (show_items(checked)) return {};
    // The folder that holds an allowed item may lie just above the roots (the
    // library root's own folder); it is opened only to show that item.
    return open_in_file_manager(checked.parent_path());
}

}  // namespace tolvarin
