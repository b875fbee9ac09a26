#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tolvarin::logging {

// The secret values this process has handled (API keys and the proxy
// password), so that log lines and stored error texts can hide them even when
// they do not look like an OpenAI key. A secret stays known for the life of
// the process: a key that was cleared or replaced may still sit in a text.
class KnownSecrets {
public:
    // Empty values are ignored.
    void add(std::string_view secret);

    // Longest first, so that a secret that begins another one does not leave
    // the other's tail visible.
    std::vector<std::string> list() const;

    // The text with every known secret and every OpenAI-style key hidden.
    std::string redact(std::string_view text) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> secrets_;  // guarded by mutex_
};

}  // namespace tolvarin::logging
