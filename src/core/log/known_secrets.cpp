/*
 * Collects secrets without duplicates behind a mutex and hides them in text through
 * secrets::redact.
 */
#include "core/log/known_secrets.h"

#include <algorithm>

#include "core/log/redact.h"

namespace tolvarin::logging {

void KnownSecrets::add(std::string_view secret) {
    if (secret.empty()) return;
    std::lock_guard lock(mutex_);
    if (std::ranges::find(secrets_, secret) != secrets_.end()) return;
    // Inserting before the first shorter entry keeps the longest-first order: "abcd" goes ahead of
    // "abc", and equal lengths stay in order of arrival.
    const auto at = std::ranges::find_if(secrets_, [&](const std::string& s) { return s.size() < secret.size(); });
    secrets_.emplace(at, secret);
}

std::vector<std::string> KnownSecrets::list() const {
    std::lock_guard lock(mutex_);
    return secrets_;
}

// list() returns a copy, so the lock is not held while the text is searched.
std::string KnownSecrets::redact(std::string_view text) const { return secrets::redact(text, list()); }

}  // namespace tolvarin::logging
