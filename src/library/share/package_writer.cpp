/*
 * Builds the html page or ZIP in a temporary PackageFile and gives it its final name as the last
 * fallible step. Each TRY returns early on failure.
 */
#include "library/share/package_writer.h"

#include <ctime>
#include <system_error>

#include "library/share/package_file.h"
#include "library/share/zip_package.h"

namespace tolvarin::share {

Result<WrittenPackage> write_package(const Contents& contents, ShareFormat format, std::string_view name,
                                     const std::filesystem::path& target, Placement placement,
                                     atomic::UnfinishedFiles* unfinished) {
    // The page is built before anything on disk changes.
    const std::string page = format == ShareFormat::Html ? contents.standalone_page() : std::string();
    const std::time_t started = std::time(nullptr);

    PackageFile file = TRY(PackageFile::create_for(target, unfinished));
    if (format == ShareFormat::Html) {
        TRY(file.write(page));
    } else {
        TRY(write_zip(contents, name, started, file));
    }
    WrittenPackage written{target, 0};
    if (placement == Placement::Replace) {
        TRY(file.replace(target));
    } else {
        // The name claimed may differ from the target's, so the path returned and measured below
        // is the one claim_free reports.
        written.path = TRY(file.claim_free(target));
    }
    // The package already has its name here, so a failed size query leaves bytes at 0 and the call
    // still succeeds.
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(written.path, ec);
    if (!ec) written.bytes = size;
    return written;
}

}  // namespace tolvarin::share
