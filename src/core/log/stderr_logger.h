#pragma once

#include <memory>
#include <mutex>
#include <string_view>

#include <unistd.h>

#include "core/log/known_secrets.h"
#include "core/log/logger.h"

namespace tolvarin::logging {

// Writes each line to standard error (or another descriptor the caller keeps
// open), with every known secret and every OpenAI-style key hidden. Without
// known secrets (null) only OpenAI-style keys are hidden.
class StderrLogger final : public Logger {
public:
    explicit StderrLogger(std::shared_ptr<const KnownSecrets> known, int fd = STDERR_FILENO);

    void line(std::string_view text) override;

private:
    std::shared_ptr<const KnownSecrets> known_;
    std::mutex mutex_;  // serialises writes to fd_
    int fd_;
};

}  // namespace tolvarin::logging
