#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json/type_desc.h"
#include "ipc/type_registry.h"

namespace tolvarin::ipc {

// What a call answers when it succeeds and when it fails.
struct CommandResult {
    std::optional<json::TypeDesc> success;  // none: the unit value, an empty tuple
    std::optional<json::TypeDesc> error;    // AppError for every fallible command
};

// One command as the front-end's typed bindings are written from it.
struct CommandDescription {
    std::string name;
    bool is_async = true;
    // The keys the front-end sends, in the handler's parameter order; the
    // services the shell fills in have no type and are never among them.
    std::vector<std::pair<std::string, json::TypeDesc>> args;
    std::optional<CommandResult> result;  // none: declared without a result
    std::string docs;                     // each line begins with one blank
    std::optional<std::string> deprecated;
};

// The 83 descriptions in registration order. Every named type a signature
// refers to is entered into `types` on its first reference.
std::vector<CommandDescription> describe_commands(TypeRegistry& types);

}  // namespace tolvarin::ipc
