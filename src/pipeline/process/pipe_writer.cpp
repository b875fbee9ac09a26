#include "pipeline/process/pipe_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace tolvarin::process {

PipeWriter::PipeWriter(UniqueFd fd, Wakeup wakeup, std::string text)
    : fd_(std::move(fd)), wakeup_(std::move(wakeup)), text_(std::move(text)) {}

std::expected<std::unique_ptr<PipeWriter>, int> PipeWriter::start(UniqueFd fd, std::string text) {
    // Non-blocking, so that a write never waits where the wake-up cannot
    // reach it: poll says when there is room.
    const int flags = fcntl(fd.get(), F_GETFL);
    if (flags < 0 || fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) < 0) return std::unexpected(errno);
    auto wakeup = Wakeup::create();
    if (!wakeup) return std::unexpected(wakeup.error());
    std::unique_ptr<PipeWriter> writer(new PipeWriter(std::move(fd), std::move(*wakeup), std::move(text)));
    try {
        writer->thread_ = std::thread([w = writer.get()] { w->run(); });
    } catch (const std::system_error& e) {
        return std::unexpected(e.code().value());
    }
    return writer;
}

PipeWriter::~PipeWriter() {
    if (thread_.joinable()) {
        wakeup_.raise();
        thread_.join();
    }
}

void PipeWriter::run() {
    // The process ignores SIGPIPE from start-up on; blocking it here as well
    // keeps a reader that is gone an EPIPE in any program that uses this.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    std::size_t done = 0;
    while (done < text_.size()) {
        std::array<pollfd, 2> fds{{{fd_.get(), POLLOUT, 0}, {wakeup_.fd(), POLLIN, 0}}};
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) break;
        if (fds[0].revents == 0) continue;
        const ssize_t n = ::write(fd_.get(), text_.data() + done, text_.size() - done);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    fd_.reset();
}

}  // namespace tolvarin::process
