#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "app/core_fixture.h"
#include "fakes/fake_opener.h"
#include "ipc/commands/command_test_support.h"
#include "recording/snip/snipper.h"

namespace tolvarin::test {

// A dispatcher over a core of fakes, made on first use.
struct DispatchFixture : ::testing::Test, CoreFixture {
    std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
    std::shared_ptr<RecordingShellPorts> app = std::make_shared<RecordingShellPorts>();
    std::unique_ptr<ipc::CommandDispatcher> dispatcher;

    ipc::CommandDispatcher& d() {
        if (!dispatcher) {
            if (!core) make();
            dispatcher = std::make_unique<ipc::CommandDispatcher>(ipc::CommandServices{
                .core = core,
                .app = app,
                .snipper = std::make_shared<snip::Snipper>(),
                .ctl = nullptr,
                .opener = opener,
                .trash = nullptr,
                .capture = nullptr,
            });
        }
        return *dispatcher;
    }
};

}  // namespace tolvarin::test
