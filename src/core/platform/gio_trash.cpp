/*
 * Moves a path to the Trash with a blocking GIO call and turns GIO's message into an Io error;
 * g_autoptr frees both objects on either return.
 */
#include "core/platform/gio_trash.h"

#include <gio/gio.h>

#include <string>

namespace tolvarin {

Result<void> SystemTrash::trash(const std::filesystem::path& path) {
    g_autoptr(GFile) file = g_file_new_for_path(path.c_str());
    g_autoptr(GError) error = nullptr;
    if (!g_file_trash(file, nullptr, &error)) {
        std::string text = "Could not move it to the Trash: ";
        text += error != nullptr ? error->message : "unknown error";
        return fail(AppError::io(std::move(text)));
    }
    return {};
}

}  // namespace tolvarin
