#include "pipeline/process/wakeup.h"

#include <sys/eventfd.h>

#include <cerrno>
#include <cstdint>

namespace tolvarin::process {

std::expected<Wakeup, int> Wakeup::create() {
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return std::unexpected(errno);
    return Wakeup(UniqueFd(fd));
}

void Wakeup::raise() const {
    const std::uint64_t one = 1;
    // A full counter is raised already; nothing else can go wrong here.
    (void)!::write(fd_.get(), &one, sizeof one);
}

}  // namespace tolvarin::process
