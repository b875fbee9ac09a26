#pragma once

#include <map>
#include <memory>
#include <string>

namespace tolvarin::test {

// Just enough of a Secret Service (org.freedesktop.secrets) on a test's own
// bus for libsecret's calls and the program's own. Throws
// std::runtime_error when the bus cannot be reached or the name is taken.
//
// Without a keyring: every search finds nothing, the default alias names no
// collection, and storing a secret makes libsecret ask for the default
// collection, which is answered with a prompt, as a fresh account's keyring
// asks "Choose password for new keyring". Nothing is ever stored.
//
// With a locked keyring: the default collection holds the given secrets as
// items of the program's schema ("org.tolvarin.Secret", attribute "key"),
// and it is locked, as the login keyring is after an automatic login: a
// search finds the items among the locked ones, their secrets are not
// handed out, no item is created or deleted, and Unlock answers with a
// prompt. Once unlocked, items are read, created, replaced and deleted.
//
// A prompt does what `Prompt` says when it is shown: it stays open until the
// test answers it (the user left it open), is dismissed at once (the user
// pressed Cancel) or completes at once (the user typed the password or
// confirmed; a prompt to create a keyring never does). Dismissing it over the bus completes it as
// dismissed, as gnome-keyring does (unless its dialog is up, when it then
// aborts: the program must not dismiss an unlock prompt).
class StandInSecretService {
public:
    enum class Prompt { LeftOpen, Dismissed, Completed };

    // No keyring yet.
    StandInSecretService(const std::string& bus_address, Prompt prompt);
    // A locked default keyring holding `secrets` (name to secret).
    StandInSecretService(const std::string& bus_address, Prompt prompt, const std::map<std::string, std::string>& secrets);
    ~StandInSecretService();
    StandInSecretService(const StandInSecretService&) = delete;
    StandInSecretService& operator=(const StandInSecretService&) = delete;

    // How many prompts were shown (Prompt called), and how many of them the
    // caller dismissed.
    int prompts() const;
    int dismissals() const;
    // How prompts shown from now on behave.
    void set_prompt(Prompt prompt);
    // Answers the prompts left open as the user would: unlocking the keyring
    // or cancelling.
    void answer_open_prompts(bool unlock);
    // From now on an item's Delete asks first with a prompt, as a keyring
    // set to confirm deletions does; completed, it deletes.
    void confirm_deletes();
    bool locked() const;
    // What the keyring holds now, by name.
    std::map<std::string, std::string> secrets() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tolvarin::test
