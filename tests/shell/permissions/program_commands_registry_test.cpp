#include <gtest/gtest.h>

#include "ipc/commands/command_table.h"
#include "shell/permissions/program_commands.h"

namespace tolvarin::shell {
namespace {

// The shell lets the pages call exactly the commands the dispatcher knows,
// in the same order.
TEST(ProgramCommands, AgreeWithTheCommandRegistry) {
    const auto& table = ipc::command_table();
    ASSERT_EQ(table.size(), kProgramCommands.size());
    for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].name, kProgramCommands[i]) << i;
}

}  // namespace
}  // namespace tolvarin::shell
