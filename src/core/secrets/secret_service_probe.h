#pragma once

#include <chrono>
#include <string>

namespace tolvarin::secrets {

// What a probe of the desktop's Secret Service found.
enum class KeyringProbe {
    // The service answered.
    Answers,
    // Nothing owns the service's name and the bus cannot start anything
    // that would (or there is no session bus): there is no keyring.
    Absent,
    // The name is owned, or the bus is starting a service for it, and no
    // answer came in time: a keyring that may hold secrets and did not
    // answer.
    Silent,
};

struct ProbeOutcome {
    KeyringProbe found = KeyringProbe::Absent;
    // Why none answered, for the log; empty when one did.
    std::string reason;
};

// Asks the session bus whether a Secret Service answers (starting it if the
// bus knows how) and waits at most `timeout` for the answer.
ProbeOutcome probe_secret_service(std::chrono::milliseconds timeout);

}  // namespace tolvarin::secrets
