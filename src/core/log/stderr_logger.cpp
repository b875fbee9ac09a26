#include "core/log/stderr_logger.h"

#include <cerrno>
#include <string>
#include <utility>

#include "core/log/redact.h"

namespace tolvarin::logging {

StderrLogger::StderrLogger(std::shared_ptr<const KnownSecrets> known, int fd) : known_(std::move(known)), fd_(fd) {}

void StderrLogger::line(std::string_view text) {
    std::string out = known_ ? known_->redact(text) : secrets::redact_pattern(text);
    out.push_back('\n');
    std::lock_guard lock(mutex_);
    // A log line that cannot be written is dropped: there is nowhere to
    // report it.
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(fd_, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace tolvarin::logging
