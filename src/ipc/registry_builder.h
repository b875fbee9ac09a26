#pragma once

#include "ipc/type_registry.h"

namespace tolvarin::ipc {

// Registers every named type the commands take or answer
// (and through their fields every named type inside those).
void register_signature_types(TypeRegistry& registry);

// The whole registry: the commands' types, then the event payloads that no
// command names (and the ones that some do, which changes nothing).
TypeRegistry build_type_registry();

}  // namespace tolvarin::ipc
