#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace tolvarin::test {

// Who owns a well-known name on a test's own session bus, as the bus
// daemon sees it: a program's single-instance name tells which of its
// launches is the one that runs. The connection is made on first use, so
// an object for a bus that never came up costs nothing.
class BusNames {
public:
    explicit BusNames(std::string address);
    ~BusNames();
    BusNames(const BusNames&) = delete;
    BusNames& operator=(const BusNames&) = delete;

    // The process whose connection owns `name`; none when nobody owns it
    // or the bus cannot be asked.
    std::optional<pid_t> owner(const std::string& name) const;

    // Waits up to `limit` until the process `pid`, which has ended, no
    // longer owns `name`: the bus hears of an end once it reads the closed
    // connection, a moment after the process has gone. False when it still
    // does.
    bool wait_released(const std::string& name, pid_t pid, std::chrono::milliseconds limit) const;

private:
    struct State;
    std::string address_;
    std::unique_ptr<State> state_;
};

}  // namespace tolvarin::test
