#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
// or of the schema an item names, and it is locked as the login keyring is
// after a login that did not unlock it (sway, an automatic login):
// gnome-keyring loaded it from disk, where it keeps no item's schema in the
// clear, so every item claims the generic schema and a search by our
// schema finds none of them; a search by the key alone finds them among
// the locked ones. Their secrets are not handed out, no item is created or
// deleted, and Unlock answers with a prompt. Once unlocked, items show
// their schemas and are read, created, replaced and deleted; lock() locks
// the keyring again, schemas still known, as the service's Lock call does.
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
    // One item of the keyring: of `schema`, with "key" `name`.
    struct Item {
        // Always all three, so that a list of items is never taken for a
        // list of name-secret pairs.
        Item(std::string schema_, std::string name_, std::string secret_)
            : schema(std::move(schema_)), name(std::move(name_)), secret(std::move(secret_)) {}
        std::string schema;
        std::string name;
        std::string secret;
    };
    static constexpr const char* kOurSchema = "org.tolvarin.Secret";

    // No keyring yet.
    StandInSecretService(const std::string& bus_address, Prompt prompt);
    // A locked default keyring holding `secrets` (name to secret) of the
    // program's schema.
    StandInSecretService(const std::string& bus_address, Prompt prompt, const std::map<std::string, std::string>& secrets);
    // A locked default keyring holding `items`.
    StandInSecretService(const std::string& bus_address, Prompt prompt, const std::vector<Item>& items);
    ~StandInSecretService();
    StandInSecretService(const StandInSecretService&) = delete;
    StandInSecretService& operator=(const StandInSecretService&) = delete;

    // How many prompts were shown (Prompt called), how many of them the
    // caller dismissed, and how many times Unlock was called.
    int prompts() const;
    int dismissals() const;
    int unlock_calls() const;
    // How many searches asked for the secret `name` (attribute "key").
    int searches_for(const std::string& name) const;
    // While on, Unlock fails as a service that cannot reach its keyrings
    // does, without a prompt.
    void fail_unlocks(bool on);
    // Locks the keyring again; the items' schemas stay known.
    void lock();
    // Locks the keyring as the next read of secrets (GetSecrets) arrives,
    // before it is answered: another program's Lock, or the keyring's own
    // after a while, between a client's search and its read.
    void lock_at_next_read();
    // How prompts shown from now on behave.
    void set_prompt(Prompt prompt);
    // Answers the prompts left open as the user would: unlocking the keyring
    // or cancelling.
    void answer_open_prompts(bool unlock);
    // From now on an item's Delete asks first with a prompt, as a keyring
    // set to confirm deletions does; completed, it deletes.
    void confirm_deletes();
    // While on, searches go unanswered, as a service that takes the call
    // and hangs, until fail_held_searches().
    void hold_searches(bool on);
    // Whether `count` searches are held within `limit`.
    bool wait_for_held_searches(int count, std::chrono::milliseconds limit) const;
    // Answers the held searches with an error, as a service that gave up.
    void fail_held_searches();
    bool locked() const;
    // What the keyring holds now of `schema`, by name.
    std::map<std::string, std::string> secrets(const std::string& schema = kOurSchema) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tolvarin::test
