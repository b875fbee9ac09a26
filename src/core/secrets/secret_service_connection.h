#pragma once

#include <gio/gio.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

// libsecret's service type, without its header for users of this one.
typedef struct _SecretService SecretService;

namespace tolvarin::secrets {

// libsecret's service object through which secrets are read and written,
// made for the daemon that owns the Secret Service now and made again once
// another one does (the daemon crashed and the bus started it again, or it
// was started anew with --replace). libsecret's own shared object would
// keep calling the daemon it first met, whose session is gone with it, and
// every read and write would fail until the program started again.
//
// Each object is made on a main context of its own, which goes with it: what
// an object leaves for its context when it is dropped is freed then, not left
// for a context that nobody runs.
class SecretServiceConnection {
public:
    SecretServiceConnection() = default;
    SecretServiceConnection(const SecretServiceConnection&) = delete;
    SecretServiceConnection& operator=(const SecretServiceConnection&) = delete;

    // The object for the daemon that owns the service on `bus` now; nothing
    // when none does or it could not be made. Any thread.
    std::shared_ptr<SecretService> current(GDBusConnection* bus, GCancellable* cancellable);
    // Whether the daemon that `made` was made for still owns the service:
    // after a failed call, false says that another daemon may answer it.
    bool still_current(GDBusConnection* bus, const std::shared_ptr<SecretService>& made,
                       GCancellable* cancellable);

private:
    std::mutex mutex_;
    std::string owner_;                        // guarded by mutex_; whom service_ was made for
    std::shared_ptr<SecretService> service_;   // guarded by mutex_
};

}  // namespace tolvarin::secrets
