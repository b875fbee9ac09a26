/*
 * Drains a pipe on a thread of its own, passing each piece to the sink or appending it to
 * collected_. The thread polls a wake-up descriptor beside the pipe, so stop can end it while the
 * pipe is silent. collected_ needs no lock because callers take it only after joining.
 */
#include "pipeline/process/pipe_reader.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace tolvarin::process {
namespace {

constexpr std::size_t kBufferSize = 8192;

}  // namespace

PipeReader::PipeReader(UniqueFd fd, Wakeup wakeup, Sink sink)
    : fd_(std::move(fd)), wakeup_(std::move(wakeup)), sink_(std::move(sink)) {}

std::expected<std::unique_ptr<PipeReader>, int> PipeReader::start(UniqueFd fd, Sink sink) {
    auto wakeup = Wakeup::create();
    if (!wakeup) return std::unexpected(wakeup.error());
    std::unique_ptr<PipeReader> reader(new PipeReader(std::move(fd), std::move(*wakeup), std::move(sink)));
    try {
        // The raw pointer stays good: the reader stays at its heap address and its destructor
        // joins the thread.
        reader->thread_ = std::thread([r = reader.get()] { r->run(); });
    } catch (const std::system_error& e) {
        return std::unexpected(e.code().value());
    }
    return reader;
}

std::expected<std::unique_ptr<PipeReader>, int> PipeReader::collect(UniqueFd fd) { return start(std::move(fd), {}); }

PipeReader::~PipeReader() { (void)stop(); }

std::string PipeReader::finish() {
    // The destructor calls stop even after finish, and joining twice would throw.
    if (thread_.joinable()) thread_.join();
    return std::move(collected_);
}

bool PipeReader::wait_until(std::chrono::steady_clock::time_point deadline) {
    return ended_future_.wait_until(deadline) == std::future_status::ready;
}

std::string PipeReader::stop() {
    if (thread_.joinable()) {
        wakeup_.raise();
        thread_.join();
    }
    return std::move(collected_);
}

void PipeReader::run() {
    std::array<char, kBufferSize> buffer;
    for (;;) {
        std::array<pollfd, 2> fds{{{fd_.get(), POLLIN, 0}, {wakeup_.fd(), POLLIN, 0}}};
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Checked before the pipe, so a stop wins over bytes still waiting there.
        if (fds[1].revents != 0) break;
        // A hang-up without data also leads to the read, whose 0 ends the loop.
        if (fds[0].revents == 0) continue;
        const ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const std::string_view piece(buffer.data(), static_cast<std::size_t>(n));
        if (sink_)
            sink_(piece);
        else
            collected_.append(piece);
    }
    // Closed before the promise is set, so whoever sees the end finds the pipe closed.
    fd_.reset();
    ended_.set_value();
}

}  // namespace tolvarin::process
