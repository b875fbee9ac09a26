/*
 * Prepares the save dialog's request for an export, and turns the chosen location into a path and
 * a rule for a file already there. Both steps take the extension from package_extension, so the
 * suggested name and the later check agree on it.
 */
#include "library/share/export_target.h"

#include <system_error>

#include "core/proxy/proxy_text.h"
#include "core/text/unicode.h"

namespace tolvarin::share {
namespace {

constexpr std::string_view kDialogTitle = "Export recording";

}  // namespace

std::string_view package_extension(ShareFormat format) { return format == ShareFormat::Zip ? "zip" : "html"; }

SaveRequest export_request(std::string_view package_name, ShareFormat format, const std::filesystem::path& folder) {
    SaveRequest r;
    r.title = std::string(kDialogTitle);
    r.folder = folder;
    r.extension = std::string(package_extension(format));
    r.file_name = std::string(package_name) + "." + r.extension;
    r.filter_name = format == ShareFormat::Zip ? "Zip archive" : "Web page";
    return r;
}

ExportTarget export_target(const std::filesystem::path& chosen, ShareFormat format) {
    const std::string extension = chosen.extension().string();
    const std::string_view wanted = package_extension(format);
    // extension() includes the dot, so a name ending in a bare dot is ruled out by its size.
    // "Talk.ZIP" is compared as "zip" and kept as chosen.
    if (extension.size() > 1 && text::is_valid_utf8(extension) && proxy::text::ascii_lower(extension.substr(1)) == wanted) {
        return ExportTarget{chosen, Placement::Replace};
    }
    std::filesystem::path appended = chosen;
    // Appending keeps dots in the name: "notes.v2" becomes "notes.v2.zip", where replacing the
    // extension would lose the "v2".
    appended += "." + std::string(wanted);
    return ExportTarget{std::move(appended), Placement::KeepOthers};
}

std::filesystem::path export_folder(const std::optional<std::filesystem::path>& remembered,
                                    const std::optional<std::filesystem::path>& downloads,
                                    const std::optional<std::filesystem::path>& home,
                                    const std::filesystem::path& root) {
    std::error_code ec;
    // With an error code the check answers false instead of throwing, so a folder that is gone
    // falls through to the next choice. The other folders are taken unchecked.
    if (remembered && std::filesystem::is_directory(*remembered, ec)) return *remembered;
    if (downloads) return *downloads;
    if (home) return *home;
    return root;
}

}  // namespace tolvarin::share
