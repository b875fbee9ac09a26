#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/error/result.h"
#include "core/sync/mutex_protected.h"
#include "ipc/update_status.h"
#include "ipc/updater/update_backend.h"

namespace tolvarin::updater {

inline constexpr std::string_view kNothingToDownload = "No update to download; check for updates first";
inline constexpr std::string_view kNothingDownloaded = "No update has been downloaded";
inline constexpr std::string_view kUpdateCancelled = "Tolvarin is quitting";

struct UpdatesConfig {
    // The running version, shown as `current`.
    std::string current;
    // "update-status" to every window; called with no lock of ours held.
    std::function<void(const ipc::UpdateStatus&)> emit;
    // A monotonic clock; tests step it by hand.
    std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
    // Progress of a download is sent at most this often; `received` itself
    // is exact at every chunk.
    std::chrono::nanoseconds progress_gap = std::chrono::milliseconds(200);
    // Called on the calling thread just before a check or a download sends
    // its requests (puts the proxy password the keyring holds now in
    // force); none by default.
    std::function<void()> before_requests;
};

// The update state of the running program, shared by the About pane's
// commands, the application menu and the daily automatic pass.
//
// Two locks, never held together: the status (with what the next check or
// download may do) and the pending update with its verified package. The
// test of the state and the change it allows are one critical section, so
// two checks or two downloads never run at once.
class Updates {
public:
    Updates(std::shared_ptr<UpdateBackend> backend, UpdatesConfig config);
    Updates(const Updates&) = delete;
    Updates& operator=(const Updates&) = delete;

    ipc::UpdateStatus status() const;

    // While checking, downloading or ready: the status unchanged, no event.
    Result<ipc::UpdateStatus> check();
    // Starts only from available, or from a failed download of the offer
    // still pending; any other state is answered unchanged.
    Result<ipc::UpdateStatus> download();
    // Installs the verified package; the status does not change either way.
    // Holds the pending lock for the whole installation.
    Result<void> install();
    // Installs and restarts when ready and not busy; comes back only with an
    // error (or when the back-end could not restart).
    Result<void> install_now(bool busy);
    // At quit: installs a ready package unless busy. A failure is written to
    // standard error and the exit goes on.
    void install_on_exit(bool busy);
    // At the program's end, before its work is waited for: the check or
    // download in flight comes back at once, and later ones are refused.
    // One cut short puts the status back where it was before it began (no
    // failure to show) and keeps nothing it fetched, so only a package that
    // was ready before installs at exit.
    void cancel();

private:
    struct StatusState {
        ipc::UpdateStatus status;
        // The last failure was a download of the offer still pending, so the
        // About pane may try that download again without a new check.
        bool download_failed = false;
        std::chrono::steady_clock::time_point last_progress{};
    };
    struct Pending {
        std::optional<UpdateOffer> offer;
        std::optional<std::string> package;
    };

    // Applies a change under the status lock, then emits the copy.
    ipc::UpdateStatus apply(const std::function<void(StatusState&)>& change);
    // Applies `change` only when `allowed` holds, in one critical section;
    // the copy of the status and whether it changed (and was emitted).
    std::pair<ipc::UpdateStatus, bool> apply_if(const std::function<bool(const StatusState&)>& allowed,
                                                const std::function<void(StatusState&)>& change);
    AppError failed(const BackendError& text, bool in_download);
    // Puts back the state from before a check or download that was cut
    // short by cancel().
    AppError cut_short(const StatusState& before);
    void emit(const ipc::UpdateStatus& status) const;

    std::shared_ptr<UpdateBackend> backend_;
    UpdatesConfig config_;
    sync::MutexProtected<StatusState> state_;
    sync::MutexProtected<Pending> pending_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace tolvarin::updater
