#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app_core.h"
#include "core/files/folder.h"
#include "core/files/folder_writes.h"
#include "core/storage/projects.h"
#include "core/storage/recording_folders.h"
#include "core/text/unicode.h"
#include "library/documents/read_document.h"
#include "recording/screenshots/screenshot_list.h"
#include "recording/screenshots/shot_names.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;
using recording::recorder::Recorder;
using Kind = AppError::Kind;

constexpr std::string_view kPendingShot = "pending-shot.png";

// Clears the busy flag on every way out of a screenshot.
class BusyRelease {
public:
    explicit BusyRelease(std::atomic<bool>& flag) : flag_(flag) {}
    BusyRelease(const BusyRelease&) = delete;
    BusyRelease& operator=(const BusyRelease&) = delete;
    ~BusyRelease() { flag_.store(false); }

private:
    std::atomic<bool>& flag_;
};

struct ActiveRecording {
    std::string project;
    std::shared_ptr<const atomic::Folder> folder;
    std::uint64_t offset_ms = 0;
};

}  // namespace

Result<std::optional<ScreenshotTaken>> AppCore::take_screenshot_with(const ScreenshotCapture& capture) {
    // The offset is the moment of the request, not of the capture, which may
    // wait for the user for minutes.
    const std::optional<ActiveRecording> active = recorder_.with_locked([](const Recorder& r) {
        const recording::recorder::RecordingStatus status = r.status();
        std::shared_ptr<const atomic::Folder> folder = r.folder();
        if (!status.recording || !status.project || !folder) return std::optional<ActiveRecording>();
        return std::optional<ActiveRecording>(
            ActiveRecording{.project = *status.project, .folder = std::move(folder), .offset_ms = status.elapsed_ms});
    });
    if (!active) return fail(AppError(Kind::NotRecording));

    if (screenshot_busy_.exchange(true)) return std::optional<ScreenshotTaken>();
    BusyRelease release(screenshot_busy_);

    // The picture is written, named and listed in the folder the recording
    // writes into, opened below the library when it started, through paths
    // into it, whatever its path leads to by then.
    const atomic::Folder& folder = *active->folder;
    (void)atomic::remove_at(folder, kPendingShot);
    const bool written = TRY(capture(folder.via(kPendingShot)));
    if (!written) {
        (void)atomic::remove_at(folder, kPendingShot);
        return std::optional<ScreenshotTaken>();
    }

    const std::string name = screenshots::free_name(folder.via(), active->offset_ms);
    if (auto renamed = atomic::rename_at(folder, kPendingShot, name); !renamed) {
        (void)atomic::remove_at(folder, kPendingShot);
        return fail(AppError::from_errno(renamed.error()));
    }
    // A side file that cannot be written leaves the image in the folder under
    // its name, unlisted: the user still has it.
    TRY(screenshots::append(folder.via(), screenshots::Shot{.file = name, .offset_ms = active->offset_ms}));

    const std::string folder_name = folder.path().filename().string();
    return std::optional<ScreenshotTaken>(ScreenshotTaken{
        .project = active->project,
        .folder = text::is_valid_utf8(folder_name) ? folder_name : std::string(),
        .file = name,
        .offset_ms = active->offset_ms,
        .path = folder.path() / name,
    });
}

Result<std::vector<ScreenshotEntry>> AppCore::list_screenshots(std::string_view project, std::string_view folder) {
    const fs::path root = settings().root;
    const std::string resolved = TRY(storage::resolve_project(root, project));
    if (!storage::parse_folder(folder)) return fail(AppError(Kind::RecordingNotFound));
    const fs::path dir = root / resolved / folder;
    if (!atomic::Folder::is_real(dir)) return fail(AppError(Kind::RecordingNotFound));
    return screenshots::list(dir);
}

}  // namespace tolvarin
