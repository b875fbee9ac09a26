#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/app_core.h"
#include "core/platform/outliving_removal.h"
#include "core/storage/library_root.h"
#include "core/storage/project_names.h"
#include "library/share/export_target.h"
#include "library/share/mail_draft.h"
#include "library/share/recording_location.h"
#include "library/share/share_contents.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;
using Kind = AppError::Kind;

// The answer when the folder chosen to save in went away before the package
// was written (a drive taken out, a folder deleted meanwhile), in place of
// the system's bare "NotFound".
constexpr std::string_view kSaveFolderGone =
    "The folder to save in is no longer there; choose another folder and try again";

// How long the end waits for the temporary files of packages to go: a
// folder that answers takes far less.
constexpr std::chrono::seconds kRemovalWait{2};

}  // namespace

Result<share::Recording> AppCore::share_source(std::string_view project, std::string_view folder) {
    const fs::path root = settings().root;
    // Busy or not is decided before anything of the recording is read: a
    // job that ends meanwhile has written its last state by the time the
    // recording is opened, so the share never takes a state it left behind.
    const share::RecordingLocation where = TRY(share::locate_recording(root, project, folder));
    const bool recorded = recorder_.with_locked([&](const recording::recorder::Recorder& recorder) {
        const std::optional<fs::path> running = recorder.dir();
        return running && running->filename() == folder &&
               storage::names_match(running->parent_path().filename().string(), where.project);
    });
    if (recorded) return fail(AppError(Kind::RecordingBusy));
    if (in_flight(where.path)) return fail(AppError(Kind::RecordingBusy));
    return share::Recording::open(root, project, folder);
}

Result<share::SharePreview> AppCore::share_preview(std::string_view project, std::string_view folder) {
    const share::Recording recording = TRY(share_source(project, folder));
    return recording.preview();
}

Result<share::ShareResult> AppCore::write_share(const share::ShareOptions& options, const fs::path& target,
                                                share::Placement placement) {
    const share::Recording recording = TRY(share_source(options.project, options.folder));
    const share::Contents contents = TRY(share::Contents::collect(recording, options));
    const std::string name = recording.package_stem();
    Result<share::WrittenPackage> package =
        share::write_package(contents, options.format, name, target, placement, &unfinished_packages_);
    if (!package && target.has_parent_path() && storage::is_absent(target.parent_path())) {
        return fail(AppError::io(std::string(kSaveFolderGone)));
    }
    share::WrittenPackage written = TRY(std::move(package));
    std::string file = written.path.filename().string();
    return share::ShareResult{std::move(written.path), std::move(file), written.bytes};
}

Result<share::ShareResult> AppCore::write_share_into(const share::ShareOptions& options, const fs::path& folder,
                                                     bool replace) {
    const share::Recording recording = TRY(share_source(options.project, options.folder));
    const std::string name = recording.package_stem();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(AppError::from_error_code(ec));
    const fs::path target = folder / (name + "." + std::string(share::package_extension(options.format)));
    // Replacing happens only once the new package is complete; a name that
    // is taken when not replacing gives the next free one at that moment,
    // so two drafts at once never meet on one name.
    return write_share(options, target, replace ? share::Placement::Replace : share::Placement::KeepOthers);
}

Result<std::string> AppCore::share_mailto(const share::ShareOptions& options) {
    const share::Recording recording = TRY(share_source(options.project, options.folder));
    std::optional<std::string> text;
    if (options.output && recording.output) text = TRY(recording.read_text(*recording.output));
    const std::string header = recording.project + std::string(share::kDetailSeparator) + recording.detail();
    return share::mailto(recording.display_title(), share::mail_body(header, text));
}

void AppCore::remove_unfinished_packages() {
    // A folder that holds a package's write holds its removal too, behind
    // that write. The removal runs in a process that outlives this one, so
    // the end waits for it only briefly; a removal of this process's own
    // would die with it and leave the file to nobody.
    (void)platform::remove_outliving(unfinished_packages_.take_all(), kRemovalWait);
}

fs::path AppCore::export_folder(const std::optional<fs::path>& downloads, const std::optional<fs::path>& home) const {
    const Settings current = settings();
    return share::export_folder(current.export_dir, downloads, home, current.root);
}

}  // namespace tolvarin
