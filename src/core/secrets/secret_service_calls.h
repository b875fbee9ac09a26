#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvarin::secrets {

// Calls of the Secret Service's own interface for what libsecret's simple
// calls do not tell (whether an item or the default keyring is locked) and
// for deleting items. Made straight on the bus: libsecret's item and
// collection objects keep watching the bus from a context that is gone once
// their call returned, and what they leave for that context is never freed.

inline constexpr const char* kSecretServiceName = "org.freedesktop.secrets";
inline constexpr const char* kSecretServicePath = "/org/freedesktop/secrets";
inline constexpr const char* kSecretServiceInterface = "org.freedesktop.Secret.Service";

// How long a call of the service may go unanswered. Each is answered at
// once (one that needs the user answers with a prompt, whose outcome comes
// later as a signal): a keyring that has not answered by then hangs, and the
// caller says so instead of waiting on.
inline constexpr int kCallTimeoutMs = 10000;

// The unique name that owns the service now; nothing when none does or the
// bus did not answer.
std::optional<std::string> service_owner(GDBusConnection* connection, GCancellable* cancellable);

// The items whose attributes hold all of `attributes`, by object path.
struct FoundItems {
    std::vector<std::string> unlocked;
    std::vector<std::string> locked;
};
std::optional<FoundItems> search_items(GDBusConnection* connection,
                                       const std::vector<std::pair<std::string, std::string>>& attributes,
                                       GCancellable* cancellable);

// The default keyring when it is locked; nothing when it is unlocked or not
// set up yet. Fails (nullopt outside) when the service does not answer.
std::optional<std::optional<std::string>> locked_default_keyring(GDBusConnection* connection,
                                                                 GCancellable* cancellable);

// Deletes the item at `path`. Answers the prompt the service wants shown
// before it deletes ("/" when it deleted at once); nothing when the call
// failed.
std::optional<std::string> delete_item(GDBusConnection* connection, const std::string& path,
                                       GCancellable* cancellable);

}  // namespace tolvarin::secrets
