#pragma once

#include <chrono>
#include <expected>
#include <string>

namespace tolvarin::secrets {

// Asks the session bus whether a Secret Service answers (starting it if the
// bus knows how) and waits at most `timeout` for the answer. The error is why
// none answered, for the log.
std::expected<void, std::string> probe_secret_service(std::chrono::milliseconds timeout);

}  // namespace tolvarin::secrets
