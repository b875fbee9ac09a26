#pragma once

#include <memory>
#include <string>

namespace tolvarin::test {

// Just enough of a Secret Service (org.freedesktop.secrets) on a test's own
// bus for libsecret's calls when no keyring exists yet: every search finds
// nothing, the default alias names no collection, and storing a secret
// makes libsecret ask for the default collection, which is answered with a
// prompt, as a fresh account's keyring asks "Choose password for new
// keyring". The prompt never completes by itself (the user left it open),
// or is dismissed at once (the user pressed Cancel). Dismissing it over the
// bus completes it as dismissed, as a real service does. Nothing is ever
// stored. Throws std::runtime_error when the bus cannot be reached or the
// name is taken.
class StandInSecretService {
public:
    enum class Prompt { LeftOpen, Dismissed };

    StandInSecretService(const std::string& bus_address, Prompt prompt);
    ~StandInSecretService();
    StandInSecretService(const StandInSecretService&) = delete;
    StandInSecretService& operator=(const StandInSecretService&) = delete;

    // How many prompts were shown (Prompt called), and how many of them the
    // caller dismissed.
    int prompts() const;
    int dismissals() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tolvarin::test
