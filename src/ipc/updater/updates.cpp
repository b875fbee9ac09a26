/*
 * Takes an update through check, download and installation, keeping a status that others can read
 * meanwhile. check() and download() share one pattern: claim the state through apply_if, call the
 * back-end with no lock held, then publish the result through apply, which emits a copy after
 * unlocking. The offer and package live apart under their own lock and are stored before the state
 * that announces them. cancel() may come from another thread during a back-end call; the flag is
 * tested again after the call, and cut_short restores the state saved at the start.
 */
#include "ipc/updater/updates.h"

#include <cstdio>
#include <utility>

namespace tolvarin::updater {

namespace {

using ipc::UpdateState;
using ipc::UpdateStatus;

AppError update_failed(std::string_view text) { return AppError(AppError::Kind::Update, std::string(text)); }

}  // namespace

Updates::Updates(std::shared_ptr<UpdateBackend> backend, UpdatesConfig config)
    : backend_(std::move(backend)), config_(std::move(config)) {
    state_.with_locked([&](StatusState& s) {
        s.status.current = config_.current;
        return 0;
    });
}

UpdateStatus Updates::status() const {
    return state_.with_locked([](const StatusState& s) { return s.status; });
}

void Updates::emit(const UpdateStatus& status) const {
    if (config_.emit) config_.emit(status);
}

UpdateStatus Updates::apply(const std::function<void(StatusState&)>& change) {
    return apply_if([](const StatusState&) { return true; }, change).first;
}

std::pair<UpdateStatus, bool> Updates::apply_if(const std::function<bool(const StatusState&)>& allowed,
                                                const std::function<void(StatusState&)>& change) {
    // The copy is taken inside the lock and emitted outside it, so a listener may call status()
    // without deadlock.
    auto [copy, changed] = state_.with_locked([&](StatusState& s) {
        if (!allowed(s)) return std::pair{s.status, false};
        change(s);
        return std::pair{s.status, true};
    });
    if (changed) emit(copy);
    return {std::move(copy), changed};
}

AppError Updates::failed(const BackendError& text, bool in_download) {
    AppError error = update_failed(text);
    apply([&](StatusState& s) {
        s.status.state = UpdateState::Failed;
        s.status.error = error.message();
        s.download_failed = in_download;
    });
    return error;
}

AppError Updates::cut_short(const StatusState& before) {
    // Restores download_failed along with the status, so a retry that was cut short goes back to a
    // Failed state that still allows another. The restored status is emitted too.
    apply([&](StatusState& s) { s = before; });
    return update_failed(kUpdateCancelled);
}

void Updates::cancel() {
    // The flag goes up first, so that a call the back-end ends early finds it set and is taken for
    // a cancellation rather than a failure.
    cancelled_.store(true);
    backend_->cancel();
}

Result<UpdateStatus> Updates::check() {
    if (cancelled_.load()) return fail(update_failed(kUpdateCancelled));
    StatusState before;
    auto [started, changed] = apply_if(
        [](const StatusState& s) {
            const UpdateState st = s.status.state;
            return st != UpdateState::Checking && st != UpdateState::Downloading && st != UpdateState::Ready;
        },
        [&before](StatusState& s) {
            before = s;
            s.status.state = UpdateState::Checking;
            s.status.error.reset();
            s.download_failed = false;
        });
    // Not an error: the caller gets the present status, for example Downloading, and the back-end
    // is not asked.
    if (!changed) return started;

    if (config_.before_requests) config_.before_requests();
    BackendResult<std::optional<UpdateOffer>> found = backend_->check();
    // Whatever the back-end answered once cancelled, it is not the user's
    // failure, and an offer found this late is not kept.
    if (cancelled_.load()) return fail(cut_short(before));
    if (!found) return fail(failed(found.error(), false));
    if (!*found) {
        return apply([](StatusState& s) {
            s.status.state = UpdateState::UpToDate;
            s.status.version.reset();
        });
    }
    // Copied out first, since the offer is moved into pending_ below and the status still needs
    // its version.
    const std::string version = (*found)->version;
    pending_.with_locked([&](Pending& p) {
        // A package downloaded earlier stays until a new one replaces it.
        p.offer = std::move(**found);
        return 0;
    });
    return apply([&](StatusState& s) {
        s.status.state = UpdateState::Available;
        s.status.version = version;
    });
}

Result<UpdateStatus> Updates::download() {
    std::optional<UpdateOffer> offer = pending_.with_locked([](const Pending& p) { return p.offer; });
    if (!offer) return fail(update_failed(kNothingToDownload));
    if (cancelled_.load()) return fail(update_failed(kUpdateCancelled));

    StatusState before;
    auto [started, changed] = apply_if(
        [](const StatusState& s) {
            // Failed alone is not enough: after a failed check download_failed is false, so a
            // download has to wait for a check that finds an offer.
            return s.status.state == UpdateState::Available ||
                   (s.status.state == UpdateState::Failed && s.download_failed);
        },
        [&](StatusState& s) {
            before = s;
            s.status.state = UpdateState::Downloading;
            s.status.received = 0;
            s.status.total.reset();
            // Starting the clock here holds back the first progress event as well: with a 200 ms
            // gap, chunks at 50 and 150 ms just add to received, one at 230 ms is sent, and the
            // next goes out at 430 ms or later. Bytes not yet reported reach listeners with the
            // Ready status.
            s.last_progress = config_.now();
        });
    if (!changed) return started;

    if (config_.before_requests) config_.before_requests();
    BackendResult<std::string> package =
        backend_->download(*offer, [this](std::uint64_t length, std::optional<std::uint64_t> total) {
            std::optional<UpdateStatus> progress = state_.with_locked([&](StatusState& s) {
                s.status.total = total;
                s.status.received += length;
                const auto now = config_.now();
                if (now - s.last_progress < config_.progress_gap) return std::optional<UpdateStatus>{};
                s.last_progress = now;
                return std::optional<UpdateStatus>{s.status};
            });
            // Chunks arrive on this one thread, so progress goes out in order
            // even though it is sent after the lock is released.
            if (progress) emit(*progress);
        });
    // A package that arrived whole all the same is dropped: nothing the
    // end cut short installs.
    if (cancelled_.load()) return fail(cut_short(before));
    if (!package) return fail(failed(package.error(), true));

    // Stored before the state turns Ready, so install_on_exit does not meet a Ready state without
    // its package.
    pending_.with_locked([&](Pending& p) {
        p.package = *std::move(package);
        return 0;
    });
    return apply([](StatusState& s) { s.status.state = UpdateState::Ready; });
}

Result<void> Updates::install() {
    // Goes by what is stored, not by the state; install_now and install_on_exit test for Ready
    // themselves.
    return pending_.with_locked([&](const Pending& p) -> Result<void> {
        if (!p.offer || !p.package) return fail(update_failed(kNothingDownloaded));
        if (BackendResult<void> done = backend_->install(*p.offer, *p.package); !done) {
            return fail(update_failed(done.error()));
        }
        return {};
    });
}

Result<void> Updates::install_now(bool busy) {
    if (busy) return fail(AppError(AppError::Kind::UpdateBusy));
    if (status().state != UpdateState::Ready) return fail(update_failed(kNothingDownloaded));
    TRY(install());
    if (BackendResult<void> restarted = backend_->restart(); !restarted) return fail(update_failed(restarted.error()));
    return {};
}

void Updates::install_on_exit(bool busy) {
    if (busy || status().state != UpdateState::Ready) return;
    if (Result<void> done = install(); !done) {
        std::fprintf(stderr, "update install on exit failed: %s\n", done.error().display().c_str());
    }
}

}  // namespace tolvarin::updater
