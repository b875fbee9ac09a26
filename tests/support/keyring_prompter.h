#pragma once

#include <string>
#include <string_view>

namespace tolvarin::test {

// Answers gnome-keyring's prompts for a test, as the user would: GCR's mock
// system prompter, which speaks the desktop prompter's own protocol (the
// password travels encrypted, as from GNOME Shell or gcr-prompter) on the
// test's session bus, from a thread of its own. The keyring daemon finds it
// by the bus name given to KeyringSession::restart_locked. Made once the
// KeyringSession has put the test's bus in place; one at a time.
class KeyringPrompter {
public:
    KeyringPrompter();
    ~KeyringPrompter();
    KeyringPrompter(const KeyringPrompter&) = delete;
    KeyringPrompter& operator=(const KeyringPrompter&) = delete;

    const std::string& bus_name() const { return bus_name_; }

    // How the next prompt is answered: with `password`, or by cancelling.
    void answer_with(std::string_view password);
    void cancel_next();
    // Whether an answer is still waiting for its prompt.
    bool expecting() const;

private:
    std::string bus_name_;
};

}  // namespace tolvarin::test
