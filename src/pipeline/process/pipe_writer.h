#pragma once

#include <expected>
#include <memory>
#include <string>
#include <thread>

#include "core/files/unique_fd.h"
#include "pipeline/process/wakeup.h"

namespace tolvarin::process {

// Writes a text into a pipe on its own thread, then closes the pipe, which
// ends the reader's input. A reader that goes away (EPIPE) or any other
// write error ends the writing early; nobody is told. Dropping the writer
// stops it at once and waits for the thread.
class PipeWriter {
public:
    static std::expected<std::unique_ptr<PipeWriter>, int> start(UniqueFd fd, std::string text);

    ~PipeWriter();
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;

private:
    PipeWriter(UniqueFd fd, Wakeup wakeup, std::string text);
    void run();

    UniqueFd fd_;
    Wakeup wakeup_;
    std::string text_;
    std::thread thread_;
};

}  // namespace tolvarin::process
