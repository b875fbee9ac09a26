#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings/share_defaults.h"
#include "library/share/package_writer.h"

// Where an exported package goes: what the save dialog is asked, and what
// is made of the location the user chose.
namespace tolvarin::share {

// "zip" or "html".
std::string_view package_extension(ShareFormat format);

// What the save dialog shows. The suggested name carries its extension and
// the dialog asks before replacing a file, so the file the user confirmed is
// the one written.
struct SaveRequest {
    std::string title;                 // "Export recording"
    std::filesystem::path folder;      // where the dialog starts
    std::string file_name;             // "<package name>.<extension>"
    std::string filter_name;           // "Zip archive" or "Web page"
    std::string extension;             // the filter's only extension
    bool confirm_overwrite = true;
};

SaveRequest export_request(std::string_view package_name, ShareFormat format, const std::filesystem::path& folder);

struct ExportTarget {
    std::filesystem::path path;
    Placement placement = Placement::Replace;
};

// The chosen path when its extension is the package's (ignoring ASCII
// case): the dialog confirmed replacing it. Otherwise the package extension
// is appended, and since nobody confirmed that name, a file there is never
// replaced: the package takes the next free name.
ExportTarget export_target(const std::filesystem::path& chosen, ShareFormat format);

// The first of: the remembered export folder when it is an existing
// folder, Downloads, the home folder, the library root.
std::filesystem::path export_folder(const std::optional<std::filesystem::path>& remembered,
                                    const std::optional<std::filesystem::path>& downloads,
                                    const std::optional<std::filesystem::path>& home,
                                    const std::filesystem::path& root);

}  // namespace tolvarin::share
