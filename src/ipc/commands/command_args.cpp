/*
 * Looks up argument keys and words the refusals for CommandArgs::get. Arguments that aren't a JSON
 * object count as having no keys, so required ones are refused as missing.
 */
#include "ipc/commands/command_args.h"

namespace tolvarin::ipc {

const json::Json* CommandArgs::find(std::string_view key) const {
    if (!args_.is_object()) return nullptr;
    const auto it = args_.find(key);
    if (it == args_.end()) return nullptr;
    return &*it;
}

std::string CommandArgs::missing(std::string_view key) const {
    return "command " + command_ + " missing required key " + std::string(key);
}

std::string CommandArgs::invalid(std::string_view key, std::string_view reason) const {
    return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason);
}

}  // namespace tolvarin::ipc
