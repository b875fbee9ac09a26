#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

namespace tolvarin::secrets {

// How a Secret Service prompt ended for us.
enum class PromptEnd {
    Completed,  // the user went through with it
    Dismissed,  // the user cancelled it
    Failed,     // the service refused, failed or left the bus
    Cancelled,  // our own cancellable: the prompt was dismissed and not waited for
};

// Asks the Secret Service on `connection` to unlock `objects` (items or
// collections, by object path), showing its prompt when it needs the
// user's password, and waits for the prompt's outcome.
//
// libsecret's own prompt handling dismisses the prompt when its call is
// cancelled and then waits for the service's answer, which gnome-keyring 42
// may never send: dismissing an unlock prompt while its dialog is up makes
// that daemon abort. Here a cancellation ends the wait at once and leaves
// the prompt alone: the end of the program never waits on the keyring.
PromptEnd unlock_with_prompt(GDBusConnection* connection, const std::vector<std::string>& objects,
                             GCancellable* cancellable);

// Shows the prompt another call of the service answered with (its object
// path; "/" stands for none, which is Completed) and waits for its outcome
// the same way.
PromptEnd complete_prompt(GDBusConnection* connection, const std::string& prompt, GCancellable* cancellable);

}  // namespace tolvarin::secrets
