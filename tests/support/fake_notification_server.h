#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tolvarin::test {

// The desktop's notification server (org.freedesktop.Notifications) on a
// test's own session bus, answered by a thread of its own. It announces the
// capabilities the test sets and records every notice sent to it. Throws
// std::runtime_error when the bus cannot be reached or the name is taken.
class FakeNotificationServer {
public:
    explicit FakeNotificationServer(const std::string& bus_address);
    ~FakeNotificationServer();
    FakeNotificationServer(const FakeNotificationServer&) = delete;
    FakeNotificationServer& operator=(const FakeNotificationServer&) = delete;

    // What GetCapabilities answers from now on ("body", "body-markup", ...).
    void set_capabilities(std::vector<std::string> caps);

    struct Notice {
        std::string summary;
        std::string body;
    };
    std::vector<Notice> notices() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tolvarin::test
