// The proxy commands of Settings › Network. The proxy password goes into the
// key store and is never part of an answer: the page learns only whether
// one is stored.
#include "core/proxy/proxy_input.h"
#include "ipc/commands/command_frame.h"
#include "ipc/commands/core_work.h"

namespace tolvarin::ipc {

namespace {

void proxy_status(CommandTask& task) {
    core_work(task, [](AppCore& core) { return core.proxy_status(); });
}

void set_proxy(CommandTask& task) {
    core_work<proxy::ProxyInput>(
        task, [](AppCore& core, const proxy::ProxyInput& input) { return core.set_proxy(input); }, "input");
}

// Tests the choice in force, not what the page has not saved yet.
void test_proxy(CommandTask& task) {
    core_work(task, [](AppCore& core) { return core.check_connections(); });
}

}  // namespace

void add_proxy_commands(AsyncBodies& bodies) {
    bodies.emplace("proxy_status", &proxy_status);
    bodies.emplace("set_proxy", &set_proxy);
    bodies.emplace("test_proxy", &test_proxy);
}

}  // namespace tolvarin::ipc
