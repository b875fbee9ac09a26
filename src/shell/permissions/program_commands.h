#pragma once

#include <array>
#include <string_view>

namespace tolvarin::shell {

// The names of the program's own commands in registration order. The pages
// may call every one of them from every window; the permission tables hold
// only the shell's commands.
extern const std::array<std::string_view, 83> kProgramCommands;

// Exact and case-sensitive.
bool is_program_command(std::string_view name);

}  // namespace tolvarin::shell
