#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "core/files/unique_fd.h"
#include "pipeline/process/wakeup.h"

namespace tolvarin::process {

// Reads one pipe on its own thread until the end of input or a read error,
// then closes it. Dropping the reader stops it at once and waits for the
// thread, so it never outlives what its sink refers to.
class PipeReader {
public:
    // Gets every piece of bytes as it is read, on the reader's thread.
    using Sink = std::function<void(std::string_view bytes)>;

    // Hands what is read to `sink`. Fails with the errno of making the
    // thread or its wake-up.
    static std::expected<std::unique_ptr<PipeReader>, int> start(UniqueFd fd, Sink sink);
    // Keeps everything that is read, for finish().
    static std::expected<std::unique_ptr<PipeReader>, int> collect(UniqueFd fd);

    ~PipeReader();
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    // Waits for the end of input and answers what was collected (empty for
    // a reader with a sink). A read error keeps what came before it.
    std::string finish();
    // Waits for the end of input no later than `deadline`; true when it came.
    bool wait_until(std::chrono::steady_clock::time_point deadline);
    // Stops reading at once and answers what was collected so far.
    std::string stop();

private:
    PipeReader(UniqueFd fd, Wakeup wakeup, Sink sink);
    void run();

    UniqueFd fd_;
    Wakeup wakeup_;
    Sink sink_;
    std::string collected_;  // written by the thread until it is joined
    std::promise<void> ended_;  // set by the thread as it closes the pipe
    std::future<void> ended_future_ = ended_.get_future();
    std::thread thread_;
};

}  // namespace tolvarin::process
