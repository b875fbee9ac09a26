// Prints the program's commands as the front-end's bindings are generated
// from them: names in registration order, the argument keys a page sends in
// parameter order, and whether the shell answers the command at once.
#include <iostream>

#include <nlohmann/json.hpp>

#include "ipc/commands/command_descriptions.h"
#include "ipc/type_registry.h"

int main() {
    tolvarin::ipc::TypeRegistry types;
    nlohmann::ordered_json commands = nlohmann::ordered_json::array();
    for (const auto& command : tolvarin::ipc::describe_commands(types)) {
        nlohmann::ordered_json args = nlohmann::ordered_json::array();
        for (const auto& [name, type] : command.args) args.push_back(name);
        commands.push_back({{"name", command.name}, {"async", command.is_async}, {"args", std::move(args)}});
    }
    std::cout << nlohmann::ordered_json{{"commands", std::move(commands)}}.dump(2) << '\n';
    return 0;
}
